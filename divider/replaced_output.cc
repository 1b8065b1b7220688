#include "divider/replaced_output.h"

#include <cstddef>
#include <vector>

#include "common/output_path.h"
#include "common/platform.h"
#include "common/text_encoding.h"

namespace divider {
namespace {

// Where each component of `path` ends, as path_components splits it.
std::vector<std::size_t> component_ends(const std::string& path) {
  std::vector<std::size_t> ends;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !common::ends_path_component(path[end])) ++end;
    const std::string_view component =
        std::string_view(path).substr(start, end - start);
    if (!component.empty() && component != ".") ends.push_back(end);
    start = end + 1;
  }
  return ends;
}

// True when `path` leads to the file at `earlier`.
bool leads_to(const std::string& path, const std::string& earlier) {
  const std::vector<std::string> mine = common::path_components(path);
  const std::vector<std::string> theirs = common::path_components(earlier);
  if (mine.size() != theirs.size()) return false;
  std::vector<std::size_t> ends;
  for (std::size_t k = 0; k < mine.size(); ++k) {
    if (mine[k] == theirs[k]) continue;
    if (common::folded_case(mine[k]) != common::folded_case(theirs[k])) {
      return false;
    }
    // Only the file system can tell whether this spelling is that one.
    if (ends.empty()) ends = component_ends(path);
    if (!common::is_other_spelling(path.substr(0, ends[k]))) return false;
  }
  return true;
}

}  // namespace

int replaced_output(const std::string& path,
                    std::span<const WrittenOutput> written) {
  for (auto it = written.rbegin(); it != written.rend(); ++it) {
    if (leads_to(path, it->path)) return it->ordinal;
  }
  return 0;
}

}  // namespace divider
