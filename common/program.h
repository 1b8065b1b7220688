#ifndef COMMON_PROGRAM_H_
#define COMMON_PROGRAM_H_

// What every program shares around its own run: the start over an archive,
// the end at a fault, the manual's line, and main.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/archive_entry.h"
#include "common/console.h"
#include "common/fault.h"
#include "common/index.h"
#include "common/platform.h"

namespace common {

// Prints the fault's message, which ends a run. Returns EXIT_STOPPED.
int end_run(const Fault& fault, Console& console);

// An archive opened for a run: its length, which the formats' 32-bit
// offsets bound, and its index.
struct OpenedArchive {
  File file;
  uint32_t size = 0;
  EntryTable table;
};

// What open_archive_for_run gives: the archive, or the fault that ended
// the run there.
struct ArchiveStart {
  std::optional<OpenedArchive> archive;
  std::optional<Fault> fault;
};

// The start of every run over an archive: opens `filename`, prints its
// filename and file_size lines (the name as shown_word gives it), reads
// its index with `read_index` and prints the file_count line it gives.
// Gives the fault instead, having printed its message (end_run), when the
// archive cannot be opened, is 4 GiB or larger (after its size line) or is
// refused by the reader (a reader's fault names the archive in `path`, as
// shown_word gives it).
ArchiveStart open_archive_for_run(const std::string& filename,
                                  ReadIndexFn read_index, Console& console);

// open_archive_for_run from its filename line on, for an archive already
// open as `file` (one held in memory has no path): `shown_filename` is the
// name its lines and messages give it.
ArchiveStart read_opened_archive(File file, const std::string& shown_filename,
                                 ReadIndexFn read_index, Console& console);

// The last line of a program's help: where its manual page is, "\n" ended.
std::string manual_line(std::string_view program);

// A run of a program: the words after its name, and where the report goes.
using RunFn =
    std::function<int(std::span<const std::string> args, Console& console)>;

// The word of a run that names the archive it reads, or nullptr for none.
using ArchiveWordFn = const std::string* (*)(std::span<const std::string> args);

// The first word, or nullptr when there is none: where the archive is named
// in a division and in a packing.
const std::string* first_word(std::span<const std::string> args);

// A program's whole main: sets the process up for a run, takes the argument
// words from the command line and calls `run` with them on standard output.
// Returns the run's exit status, or EXIT_STOPPED without printing or opening
// anything when the process cannot be set up (prepare_process) or standard
// output is sent into the file that `archive_word` picks from the words
// (is_report_file): every line of the report would be written into it, even
// the one that says so. After the run, when the console is the program's
// own window alone (should_hold_window), prints HOLD_WINDOW_LINE and waits
// for a key, so that the report can be read before the window closes.
int program_main(int argc, char** argv, const RunFn& run,
                 ArchiveWordFn archive_word = first_word);

}  // namespace common

#endif  // COMMON_PROGRAM_H_
