/*
 * Walks the archive's table in order and gives each entry attempted one outcome. A turn composes
 * the path, looks it up among the outputs already written, then either keeps the existing file or
 * has extract_entry print the line and copy. Only a fatal fault ends the walk early.
 */
#include "divider/divide.h"

#include <optional>
#include <string>
#include <vector>

#include "common/listing.h"
#include "common/output_path.h"
#include "divider/extract.h"
#include "divider/make_directories.h"
#include "divider/replaced_output.h"

namespace divider {

using common::ArchiveEntry;
using common::Fault;
using common::shown_entry_name;

std::vector<EntryOutcome> divide_entries(
    common::OpenedArchive& archive, const std::optional<std::string>& prefix,
    common::Console& console, std::span<const common::NamedFile> kept,
    const DivisionRules& rules) {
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
    ++ordinal;
    if (rules.keep_existing && outcome.path &&
        common::path_exists(*outcome.path)) {
      outcome.kept = true;
      // A file this run wrote counts as existing too: of two entries with one path the second is
      // kept, so the ordinal found above no longer applies.
      outcome.replaces = 0;
      console.write(listing_line(entry, shown_entry_name(entry.name, console),
                                 ordinal, console) +
                    KEPT_NOTE);
      continue;
    }
    // A copy: clearing it after a failed directory makes extract_entry list the entry and refuse
    // it, while outcome.path still tells where it was meant to go.
    std::optional<std::string> path = outcome.path;
    std::optional<std::string> cause;
    if (rules.make_directories && path) {
      const std::size_t name_start = prefix ? prefix->size() : 0;
      cause = make_entry_directories(*path, name_start, console);
      if (cause) path.reset();
    }
    outcome.fault =
        extract_entry(archive.file, archive.size, entry, ordinal, path, console,
                      kept, outcome.replaces, rules.keep_existing);
    if (cause && outcome.fault) outcome.fault->cause = *cause;
    const std::optional<Fault>& fault = outcome.fault;
    // An entry with a nonfatal fault, such as one cut short, has also left a file that a later
    // entry can replace.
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
