// The seam's name rules on POSIX (platform.h), from name_rules.h.

#include <limits.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/name_rules.h"
#include "common/platform.h"

namespace common {

std::string native_separators(std::string text) {
  return posix_names::native_separators(std::move(text));
}

bool ends_path_component(char c) { return posix_names::ends_component(c); }

bool is_altered_component(std::string_view /*component*/) { return false; }

bool is_help_word(std::string_view word) {
  return posix_names::is_help_word(word);
}

bool holds_stray_quote(std::string_view /*word*/) { return false; }

bool exceeds_path_limit(const std::string& path) {
  return path.size() >= PATH_MAX;
}

}  // namespace common
