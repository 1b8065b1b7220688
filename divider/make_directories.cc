/*
 * Walks an output path from left to right and makes each directory the entry's name needs, parents
 * first, returning at the first that cannot be had and leaving those already made in place.
 */
#include "divider/make_directories.h"

#include "common/make_directory.h"
#include "common/platform.h"

namespace divider {

using common::DirectoryStep;
using common::ends_path_component;

std::optional<std::string> make_entry_directories(const std::string& path,
                                                  std::size_t name_start,
                                                  common::Console& console) {
  std::size_t start = name_start;
  while (start > 0 && !ends_path_component(path[start - 1])) --start;
  for (std::size_t end = start; end < path.size(); ++end) {
    // Only what a separator ends is a directory, so the file's own name is never made:
    // "out/BG/S/A.B" with `name_start` 4 gives "out/BG", then "out/BG/S".
    if (!ends_path_component(path[end])) continue;
    const std::string component = path.substr(start, end - start);
    // Moved on before the checks below, so that after a skipped component, as in "A//B", the next
    // one still starts right.
    start = end + 1;
    if (component.empty() || component == ".") continue;
    // compose_output_path refuses every ".." the name brings; one more
    // would climb out of what this makes.
    if (component == "..") return "a \"..\" component is not made";
    const std::string directory = path.substr(0, end);
    std::string reason;
    const std::string shown = common::shown_name_text(directory, console);
    switch (common::make_directory(directory, &reason)) {
      case DirectoryStep::kMade:
        console.write("subdirectory made: " + shown + "\n");
        break;
      case DirectoryStep::kFound:
        break;
      case DirectoryStep::kLink:
        return shown + " is a link, which is not followed";
      case DirectoryStep::kNotDirectory:
        return shown + " is not a directory";
      case DirectoryStep::kFailed:
        return reason;
    }
  }
  return std::nullopt;
}

}  // namespace divider
