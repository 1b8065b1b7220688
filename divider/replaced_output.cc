#include "divider/replaced_output.h"

#include <optional>
#include <vector>

#include "common/output_path.h"
#include "common/platform.h"
#include "common/text_encoding.h"

namespace divider {
namespace {

// True when the two paths, which differ only in case, lead to one file.
bool one_file(const std::string& a, const std::string& b) {
  const std::optional<common::PathLocation> at_a = common::locate_path(a);
  const std::optional<common::PathLocation> at_b = common::locate_path(b);
  if (at_a && at_b && !at_a->unsure && !at_b->unsure) return *at_a == *at_b;
  // Where the places cannot be told, the file's own number may.
  const std::optional<common::NamedFile> file_a = common::find_named_file(a);
  const std::optional<common::NamedFile> file_b = common::find_named_file(b);
  return file_a && file_b && file_a->identity == file_b->identity;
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
