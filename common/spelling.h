#ifndef COMMON_SPELLING_H_
#define COMMON_SPELLING_H_

// How a directory that ignores case holds a name: the part of telling two
// paths apart that needs no file system, so that it can be judged alone.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace common {

// `name` with each ASCII letter in the other case ("Self.Pak" gives
// "sELF.pAK"): a spelling that leads to the same entry only where the
// directory ignores case.
std::string other_case(std::string_view name);

// True when `a` and `b` are equal with ASCII letters compared without
// regard to case. ASCII alone, unlike folded_case: every directory that
// ignores case folds these letters alike, so a match says which entry it is.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The name under which a directory holding `listing` keeps the entry that a
// lookup of `name` found: `name` itself when the directory holds it so
// spelled; otherwise the one name of `listing` that equals it without regard
// to case, which a directory that ignores case found. nullopt when none or
// several do: which entry `name` opened cannot be told (a short name, or a
// letter outside ASCII folded by the file system).
std::optional<std::string> stored_spelling(
    std::string_view name, std::span<const std::string> listing);

}  // namespace common

#endif  // COMMON_SPELLING_H_
