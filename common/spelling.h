#ifndef COMMON_SPELLING_H_
#define COMMON_SPELLING_H_

// How a directory that ignores case holds a name: the part of telling two
// paths apart that needs no file system, so that it can be judged alone.
// Names are text in the encoding paths are held in (UTF-8 on POSIX), folded
// as folded_case folds them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// `name` with each letter in another case (other_case_character): "Self.Pak"
// gives "sELF.pAK", the full-width "\uFF21" "\uFF41": a spelling that leads
// to the same entry only where the directory ignores case.
std::string other_case(std::string_view name);

// The spellings of `name` whose lookups tell whether a directory may hold it
// under another: `name` with every letter in another case (other_case), and,
// when it has letters both in ASCII and beyond, with only those of ASCII and
// with only the others, as a directory may fold ASCII letters alone. Empty
// when no letter of `name` has another case.
std::vector<std::string> other_spellings(std::string_view name);

// True when `a` and `b` are equal with their characters folded
// (folded_case): spellings of one name where case is ignored.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The name under which a directory holding `listing` keeps the entry that a
// lookup of `name` found: `name` itself when the directory holds it so
// spelled; otherwise the one name of `listing` that equals it without regard
// to case, which a directory that ignores case found. nullopt when none or
// several do: which entry `name` opened cannot be told (a short name, or a
// file system that folds other characters alike).
std::optional<std::string> stored_spelling(
    std::string_view name, std::span<const std::string> listing);

}  // namespace common

#endif  // COMMON_SPELLING_H_
