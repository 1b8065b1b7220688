#include "common/output_path.h"

#include "common/platform.h"

namespace common {

std::string unfinished_output_name(unsigned long process, unsigned n) {
  return ".TRNCUT-" + std::to_string(process) + "-" + std::to_string(n) +
         ".tmp";
}

bool is_unfinished_output_name(std::string_view name) {
  return name.starts_with(".TRNCUT-") && name.ends_with(".tmp");
}

bool is_refused_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '/' || name.front() == '\\') return true;
  if (name.find(':') != std::string_view::npos) return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

bool has_refused_component(std::string_view path, std::size_t name_start) {
  // The component the name begins in may start in the prefix.
  std::size_t start = name_start;
  while (start > 0 && !ends_path_component(path[start - 1])) --start;
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && !ends_path_component(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    if (end > name_start && component == "..") return true;
    if (!component.empty() && is_altered_component(component)) return true;
    start = end + 1;
  }
  return false;
}

bool names_a_file(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && !ends_path_component(path[start - 1])) --start;
  const std::string_view last = path.substr(start);
  return !last.empty() && last != "." && last != "..";
}

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !ends_path_component(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      components.emplace_back(component);
    }
    start = end + 1;
  }
  return components;
}

std::optional<std::string> compose_output_path(
    const std::optional<std::string>& prefix, std::string_view name) {
  // An empty name would leave the prefix alone as the path: with "B.PAK"
  // as the prefix (a glob that matched two archives) it would replace that
  // archive.
  if (name.empty()) return std::nullopt;
  // Judged on the characters the file will be named with: a byte 0x5C that
  // ends a double-byte character is no separator.
  const std::optional<std::string> text = decode_entry_name(name);
  if (!text || is_refused_name(*text)) return std::nullopt;
  std::string path = prefix.value_or("");
  const std::size_t name_start = path.size();
  path += native_separators(*text);
  if (has_refused_component(path, name_start)) return std::nullopt;
  if (!names_a_file(path)) return std::nullopt;
  return path;
}

}  // namespace common
