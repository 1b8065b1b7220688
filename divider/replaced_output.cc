#include "divider/replaced_output.h"

#include <optional>
#include <vector>

#include "common/output_path.h"
#include "common/platform.h"
#include "common/text_encoding.h"

namespace divider {
namespace {

// True when the two paths, which differ only in case, lead to one file, or
// may: where either's place cannot be told, the entry is taken to replace
// the earlier file rather than to leave two, since a file system that
// numbers each spelling apart says nothing by its numbers.
bool one_file(const std::string& a, const std::string& b) {
  const std::optional<common::PathLocation> at_a = common::locate_path(a);
  const std::optional<common::PathLocation> at_b = common::locate_path(b);
  if (!at_a || !at_b || at_a->unsure || at_b->unsure) return true;
  return *at_a == *at_b;
}

}  // namespace

int replaced_output(const std::string& path,
                    std::span<const WrittenOutput> written) {
  const std::vector<std::string> mine = common::path_components(path);
  for (auto it = written.rbegin(); it != written.rend(); ++it) {
    if (mine == common::path_components(it->path)) return it->ordinal;
    if (common::folded_case(path) == common::folded_case(it->path) &&
        one_file(path, it->path)) {
      return it->ordinal;
    }
  }
  return 0;
}

}  // namespace divider
