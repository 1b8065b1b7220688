#ifndef PACKER_NEW_ARCHIVE_H_
#define PACKER_NEW_ARCHIVE_H_

#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fault.h"
#include "common/program.h"
#include "packer/profile.h"
#include "packer/source.h"

namespace packer {

// A packing once each entry's source is found (one per entry of
// `archive`'s table, in its order): lays the new archive out, refuses a
// layout the format or 4 GiB cannot hold, writes it beside `new_archive`
// and renames it into place, printing from the blank line before the
// listing to "complete." as a packer's run does. `filename` is the archive's
// name as given. Returns nullopt once the new archive is in place;
// otherwise the fault, unprinted, with nothing at `new_archive` changed:
// kPackInterrupted when the host asked the run to stop (stop_request.h)
// before the rename.
std::optional<common::Fault> write_new_archive(
    const PackerProfile& profile, common::OpenedArchive& archive,
    std::vector<EntrySource>& sources, const std::string& filename,
    const std::string& new_archive, common::Console& console);

// A packing from the divider's files: finds each entry's source under
// `source_dir` (find_sources), refuses with kNothingFound when the table has
// entries and none has a file there, taken or kept for a reason its line
// gives (naming the prefix, and the prefix with
// the platform's separator in `path` when it names a directory without
// one), and otherwise goes on as write_new_archive, printing what it prints.
// Returns nullopt once the new archive is in place; otherwise the fault,
// unprinted, with nothing at `new_archive` changed.
std::optional<common::Fault> rebuild_from_files(const PackerProfile& profile,
                                                common::OpenedArchive& archive,
                                                const std::string& source_dir,
                                                const std::string& filename,
                                                const std::string& new_archive,
                                                common::Console& console);

}  // namespace packer

#endif  // PACKER_NEW_ARCHIVE_H_
