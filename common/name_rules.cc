#include "common/name_rules.h"

#include <algorithm>

namespace common {

namespace posix_names {

bool ends_component(char c) { return c == '/'; }

std::string native_separators(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

bool is_help_word(std::string_view word) {
  return word == "--help" || word == "-h";
}

}  // namespace posix_names

namespace windows_names {

bool ends_component(char c) { return c == '\\' || c == '/' || c == ':'; }

std::size_t last_component_start(std::string_view path) {
  const auto at = std::find_if(path.rbegin(), path.rend(), ends_component);
  return static_cast<std::size_t>(path.rend() - at);
}

// COM and LPT also take the superscript digits, held here in UTF-8, as
// paths are. CONIN$ and CONOUT$ name the console at least where they stand
// alone; they are refused everywhere, as the others are.
bool is_device_name(std::string_view component) {
  std::string base(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (base == device) return true;
  }
  const std::string_view view(base);
  if (view.size() < 4 ||
      (view.substr(0, 3) != "COM" && view.substr(0, 3) != "LPT")) {
    return false;
  }
  const std::string_view unit = view.substr(3);
  if (unit.size() == 1) return unit[0] >= '1' && unit[0] <= '9';
  for (const char* superscript : {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
    if (unit == superscript) return true;
  }
  return false;
}

bool is_altered_component(std::string_view component) {
  // No Windows file system takes these in a name; a wildcard would even be
  // matched against the files there.
  const bool forbidden =
      std::any_of(component.begin(), component.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 ||
               std::string_view("<>\"|?*").find(c) != std::string_view::npos;
      });
  return forbidden || component.back() == '.' || component.back() == ' ' ||
         is_device_name(component);
}

bool is_help_word(std::string_view word) {
  return posix_names::is_help_word(word) || word == "/?";
}

std::string long_path_form(std::string_view full) {
  if (full.starts_with("\\\\?\\") || full.starts_with("\\\\.\\") ||
      full.starts_with("\\??\\")) {
    return std::string(full);
  }
  if (full.starts_with("\\\\")) {
    return "\\\\?\\UNC\\" + std::string(full.substr(2));
  }
  return "\\\\?\\" + std::string(full);
}

}  // namespace windows_names

}  // namespace common
