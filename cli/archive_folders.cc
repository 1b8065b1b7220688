/*
 * Gives the archives of a run one folder name each, in the order given: a first pass collects the
 * case-folded stems, a second compares each with the whole set.
 */
#include "cli/archive_folders.h"

#include <algorithm>

#include "common/platform.h"

namespace cli {

using common::ends_path_component;

namespace {

// The last component of a path, as it names the file.
std::string file_name_of(const std::string& path) {
  // A path that ends in a separator gives an empty name, which divide_many refuses as a folder.
  std::size_t start = path.size();
  while (start > 0 && !ends_path_component(path[start - 1])) --start;
  return path.substr(start);
}

// The file name without its extension; nothing for ".PAK".
std::string stem_of(const std::string& name) {
  // Only the last dot counts: "A.B.PAK" gives "A.B".
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string folded_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::vector<std::string> archive_folders(
    std::span<const std::string> archives) {
  std::vector<std::string> stems;
  for (const std::string& archive : archives) {
    stems.push_back(folded_ascii(stem_of(file_name_of(archive))));
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const std::string name = file_name_of(archives[i]);
    // The count includes the archive itself, so 1 means unshared; A.PAK and a.DAT both fold to
    // "a", count 2, and both keep their whole names.
    const bool shared = std::count(stems.begin(), stems.end(), stems[i]) > 1 ||
                        stems[i].empty();
    names.push_back(shared ? name : stem_of(name));
  }
  return names;
}

}  // namespace cli
