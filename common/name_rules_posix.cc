// The seam's name rules on POSIX (platform.h), from name_rules.h.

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

std::size_t path_length(std::string_view path) { return path.size(); }

}  // namespace common
