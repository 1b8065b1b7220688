#include "divider/divide.h"

#include <optional>
#include <string>
#include <vector>

#include "common/output_path.h"
#include "divider/extract.h"
#include "divider/replaced_output.h"

namespace divider {

using common::ArchiveEntry;
using common::Fault;

std::vector<EntryOutcome> divide_entries(
    common::OpenedArchive& archive, const std::optional<std::string>& prefix,
    common::Console& console, std::span<const common::NamedFile> kept) {
  std::vector<EntryOutcome> outcomes;
  int ordinal = 0;
  // Two entries that lead to one file leave only the later's bytes there:
  // its line says so, where a file system that ignores case makes two
  // names one file as much as where the names are the same.
  std::vector<WrittenOutput> written;
  for (const ArchiveEntry& entry : archive.table) {
    EntryOutcome& outcome = outcomes.emplace_back();
    outcome.path = common::compose_output_path(prefix, entry.name);
    outcome.replaces =
        outcome.path ? replaced_output(*outcome.path, written) : 0;
    outcome.fault =
        extract_entry(archive.file, archive.size, entry, ++ordinal,
                      outcome.path, console, kept, outcome.replaces);
    const std::optional<Fault>& fault = outcome.fault;
    if (!fault || !is_fatal(*fault)) {
      written.push_back({*outcome.path, ordinal});
    }
    if (!fault) continue;
    if (is_fatal(*fault)) {
      common::end_run(*fault, console);
      break;
    }
    console.write(describe(*fault));
  }
  return outcomes;
}

}  // namespace divider
