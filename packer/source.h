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
  common::File file;  // from_file: open while it is read (open_again)
  std::string path;   // from_file: as the report shows it
  // from_file: the path it was opened by, to open it again when it changed
  // while it was read; empty when it cannot be opened again so.
  std::string open_path;
  common::FileState state;  // from_file: when it was measured
  bool read_again = false;  // from_file: opened again once already
  // from_file: the caller's bytes, which are the entry's however many the
  // archive held, so never cut short.
  bool as_given = false;
  uint32_t offset = 0;  // kept: where the bytes start in the archive
  uint64_t size = 0;    // the entry's size in the new archive
  // The archive lacks some of the entry's bytes, and the new archive takes
  // as many as it holds: kept, or from a file of exactly that length.
  bool cut_short = false;
  // Kept, though a file is at its path: one the file system cannot tell
  // from another entry's (PathLocation::unsure). `path` names it.
  bool unsure = false;
  // Kept, though a file is at its path: the archive itself, which the
  // divider never writes over. `path` names it.
  bool is_archive = false;
  // from_file: open_again failed for want of reading, where no fault could
  // be returned: the copy says so.
  bool unreadable = false;
};

struct SourcesResult {
  std::vector<EntrySource> sources;  // one per entry, in table order
  std::optional<common::Fault> fault;
};

// Finds each entry's source: the file at `source_dir` immediately followed by
// the entry's name (compose_output_path), opened and measured before anything
// is written. An entry the divider writes no file for (none there; an empty
// name, one it refuses, or a path ending in a separator or "."; a path that
// leads to `archive`) is kept from the archive with the bytes it holds of it.
// A file that several entries lead to (one path or spellings of it, such as
// "out/A" and "out/./A": locate_path) is the one whose bytes the divider left
// there: the last of them before the first entry at which the divider stops
// for a reason the archive gives, or the last of all. Two names that are hard
// links to one file are two places. A file whose place cannot be told
// (PathLocation::unsure) is no entry's: the entry is kept, `unsure` set;
// so is one whose path leads to `archive`, `is_archive` set.
//
// Fails, naming the entry and the path as a report on `console` shows them,
// with kSourceNotRegular when something other than a regular file (a symbolic
// link too) is at an entry's path, kSourceIsReport when it is the file
// standard output is sent to, and kCannotRead when the file cannot be opened
// or measured.
SourcesResult find_sources(const common::EntryTable& table,
                           uint32_t archive_size, const std::string& source_dir,
                           const common::File& archive,
                           const common::Console& console);

// The source that keeps `entry` from an archive of `archive_size` bytes: the
// bytes it holds of it.
EntrySource kept_source(const common::ArchiveEntry& entry,
                        uint32_t archive_size);

// The fault of a file at `shown_path`, taken for `entry`, that opened as
// `outcome` (open_source): kSourceNotRegular, kSourceIsReport, or otherwise
// kCannotRead. Names the entry as a report on `console` shows it.
common::Fault source_fault(const common::ArchiveEntry& entry,
                           const std::string& shown_path,
                           common::SourceOutcome outcome,
                           const common::Console& console);

// Takes the bytes of `source`, kept until now, from `file` (open for reading;
// nullopt when it could not be opened), shown as `shown_path`: its length
// becomes the entry's, its state (file_state) what the copy is later judged
// by, and the entry stays cut short only when the file holds as many bytes
// as the archive does. The file is closed when `source.open_path` can open
// it again, and kept otherwise. Fails with kCannotRead (source_fault) when
// there is no file or it cannot be measured.
std::optional<common::Fault> take_file(std::optional<common::File> file,
                                       const std::string& shown_path,
                                       const common::ArchiveEntry& entry,
                                       const common::Console& console,
                                       EntrySource& source);

// take_file for a file measured as `state` (nullopt: it could not be), left
// closed: open_again opens it by `source.open_path` when its bytes are read.
std::optional<common::Fault> take_state(
    const std::optional<common::FileState>& state,
    const std::string& shown_path, const common::ArchiveEntry& entry,
    const common::Console& console, EntrySource& source);

// Opens the file of `source`, taken from a file, again by its path unless it
// is open (a file with no path to open it by stays open from take_file), so
// that a rebuild holds one source's descriptor at a time. kChanged when it
// is gone, something else is there, or it is not the file measured, as it
// was (file_state); kUnreadable when it cannot be opened (an I/O error, no
// descriptor left), or could not be before (`source.unreadable`).
enum class Reopened { kOpen, kChanged, kUnreadable };
Reopened open_again(EntrySource& source, const common::File& archive);

// Closes what open_again opened.
void close_again(EntrySource& source);

// True when `file_source`, taken from a file, holds the `size` bytes at
// `offset` in `archive`. A read that comes up short, or a file that changed
// since it was measured, counts as a difference.
bool file_holds(EntrySource& file_source, common::File& archive,
                uint32_t offset, uint64_t size);

}  // namespace packer

#endif  // PACKER_SOURCE_H_
