/*
 * Compares names byte by byte, changing ASCII letters only, so the bytes of other characters must
 * match exactly.
 */
#include "common/spelling.h"

#include <algorithm>

namespace common {
namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace

std::string other_case(std::string_view name) {
  std::string other(name);
  for (char& c : other) {
    if (c >= 'a' && c <= 'z') {
      c = c - 'a' + 'A';
    } else if (c >= 'A' && c <= 'Z') {
      c = c - 'A' + 'a';
    }
  }
  return other;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return folded(x) == folded(y); });
}

std::optional<std::string> stored_spelling(
    std::string_view name, std::span<const std::string> listing) {
  // The exact spelling goes first: "a.bin" among "A.BIN" and "a.bin" is itself, where the loop
  // below would meet two matches and give nullopt.
  if (std::find(listing.begin(), listing.end(), name) != listing.end()) {
    return std::string(name);
  }
  std::optional<std::string> found;
  for (const std::string& held : listing) {
    if (!equal_ignoring_case(held, name)) continue;
    // A second match makes the first one worthless, so the search ends.
    if (found) return std::nullopt;
    found = held;
  }
  return found;
}

}  // namespace common
