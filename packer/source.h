#ifndef PACKER_SOURCE_H_
#define PACKER_SOURCE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/archive_entry.h"
#include "common/console.h"
#include "common/fault.h"
#include "common/platform.h"

namespace packer {

// Where the bytes of one entry of the new archive come from: the file the
// divider would have written for it, or the original archive.
struct EntrySource {
  bool from_file = false;
  common::File file;    // from_file: open for reading
  std::string path;     // from_file: as the report shows it
  uint32_t offset = 0;  // kept: where the bytes start in the archive
  uint64_t size = 0;    // the entry's size in the new archive
  // The archive lacks some of the entry's bytes, and the new archive takes
  // as many as it holds: kept, or from a file of exactly that length.
  bool cut_short = false;
  // Kept, though a file is at its path: one the file system cannot tell
  // from another entry's (PathLocation::unsure). `path` names it.
  bool unsure = false;
};

struct SourcesResult {
  std::vector<EntrySource> sources;  // one per entry, in table order
  std::optional<common::Fault> fault;
};

// Finds each entry's source. The file is `source_dir` immediately followed
// by the entry's name, as compose_output_path makes it. An entry without a
// file (none there; an empty name, one the divider refuses, or one whose
// path ends in a separator or in "." (a directory), so that it never wrote
// one; or a path that leads to `archive` itself, which it never writes
// over) is kept from the archive with the bytes the archive holds of it.
// When several entries lead to one place (one path, or spellings of it such
// as "out/A" and "out/./A": locate_path) the file stands for the one whose
// bytes the
// divider left there: the last of them before the first
// entry at which the divider stops for a reason the archive gives (a
// refused name, an empty one among them, a name it cannot write, the
// archive itself, a missing directory), or the last of all when none of
// them comes before that. Names in one directory that are hard links to one
// file are two places: each entry takes the file under its own name. A
// file whose place cannot be told (PathLocation::unsure) is no entry's: the
// entry is kept from the archive, `unsure` saying why, so that no entry
// takes another's file. Every file found is opened and measured here, so
// that its size is known before anything is written.
//
// Fails, naming the entry and the path, with kSourceNotRegular when
// something other than a regular file (a symbolic link too) is at an
// entry's path, with
// kSourceIsReport when it is the file standard output is sent to, and with
// kCannotRead when the file cannot be opened or measured. Names and paths
// in the fault are shown as a report on `console` shows them.
SourcesResult find_sources(const common::EntryTable& table,
                           uint32_t archive_size, const std::string& source_dir,
                           const common::File& archive,
                           const common::Console& console);

// True when `a` and `b` hold the same bytes. Reads both through their files
// (the archive for a kept entry); a read that comes up short counts as a
// difference.
bool same_bytes(EntrySource& a, EntrySource& b, common::File& archive);

}  // namespace packer

#endif  // PACKER_SOURCE_H_
