// The seam's name rules on Windows (platform.h), from name_rules.h.

#include <string>
#include <string_view>

#include "common/name_rules.h"
#include "common/platform.h"

namespace common {

std::string native_separators(std::string text) { return text; }

bool ends_path_component(char c) { return windows_names::ends_component(c); }

bool is_altered_component(std::string_view component) {
  return windows_names::is_altered_component(component);
}

bool is_help_word(std::string_view word) {
  return windows_names::is_help_word(word);
}

std::size_t path_length(std::string_view path) {
  return windows_names::path_length(path);
}

}  // namespace common
