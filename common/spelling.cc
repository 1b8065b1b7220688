/*
 * Works out spellings of a name by mapping or folding its characters, without looking at a
 * directory itself. Spellings from other_spellings can be looked up, and stored_spelling picks the
 * name kept from a listing the caller supplies.
 */
#include "common/spelling.h"

#include <algorithm>

#include "common/text_encoding.h"

namespace common {

std::string other_case(std::string_view name) {
  return mapped_characters(name, other_case_character);
}

std::vector<std::string> other_spellings(std::string_view name) {
  const std::string all = other_case(name);
  if (all == name) return {};
  std::vector<std::string> spellings{all};
  const std::string ascii = mapped_characters(
      name, [](char32_t c) { return c < 0x80 ? other_case_character(c) : c; });
  // "aÉ" gives "Aé", then "AÉ" and "aé"; with letters of one kind only, these two would repeat
  // `name` or `all`.
  if (ascii != name && ascii != all) {
    spellings.push_back(ascii);
    spellings.push_back(mapped_characters(name, [](char32_t c) {
      return c < 0x80 ? c : other_case_character(c);
    }));
  }
  return spellings;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a == b || folded_case(a) == folded_case(b);
}

std::optional<std::string> stored_spelling(
    std::string_view name, std::span<const std::string> listing) {
  if (std::find(listing.begin(), listing.end(), name) != listing.end()) {
    return std::string(name);
  }
  const std::string folded = folded_case(name);
  std::optional<std::string> found;
  for (const std::string& held : listing) {
    if (folded_case(held) != folded) continue;
    // A second match leaves the choice open, even if it is the same name listed twice.
    if (found) return std::nullopt;
    found = held;
  }
  return found;
}

}  // namespace common
