// The seam's name rules on Windows (platform.h), from name_rules.h.

#include <string>
#include <string_view>

#include "common/name_rules.h"
#include "common/platform.h"
#include "common/wide_text.h"

namespace common {

std::string native_separators(std::string text) { return text; }

bool ends_path_component(char c) { return windows_names::ends_component(c); }

bool is_altered_component(std::string_view component) {
  return windows_names::is_altered_component(component);
}

bool is_help_word(std::string_view word) {
  return windows_names::is_help_word(word);
}

bool holds_stray_quote(std::string_view word) {
  return word.find('"') != std::string_view::npos;
}

bool exceeds_path_limit(const std::string& path) {
  return wide_path(path).size() > windows_names::kLongestPath;
}

}  // namespace common
