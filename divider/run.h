#ifndef DIVIDER_RUN_H_
#define DIVIDER_RUN_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "divider/archive_entry.h"
#include "divider/console.h"
#include "divider/fault.h"
#include "divider/platform.h"
#include "divider/profile.h"

namespace divider {

// One whole run of a divider: the banner, the argument rule, the archive's
// name and size, the index, every entry in turn, and the trailer, all printed
// on `console`. `args` are the words after the program's name: the first is
// the archive, the second the output prefix, used only when exactly two words
// are given.
//
// When the only word asks for help (is_help_word) and no file of that name
// exists, prints the usage line and a few lines of help after the banner and
// returns EXIT_COMPLETE, opening nothing. A version request
// (is_version_request) prints version_line alone and returns EXIT_COMPLETE;
// a list request (is_list_request) lists the archive after the banner,
// writing nothing, and returns as list_archive does.
//
// Returns EXIT_COMPLETE when every entry was written whole, EXIT_CUT_SHORT
// when every entry was attempted but at least one was cut short, and
// EXIT_STOPPED when the run ended early: usage printed, the archive cannot be
// opened, is 4 GiB or larger or is rejected by the reader, or an output
// cannot be created or written. Files written before a stop stay as written.
// The archive is never written to.
int run_divider(const DividerProfile& profile,
                std::span<const std::string> args, Console& console);

// Prints the fault's message, which ends a run. Returns EXIT_STOPPED.
int stop(const Fault& fault, Console& console);

// An archive opened for a run: its length, which the formats' 32-bit
// offsets bound, and its index.
struct OpenedArchive {
  File file;
  uint32_t size = 0;
  EntryTable table;
};

// The start of every run over an archive: opens `filename`, prints its
// filename and file_size lines (the name as report_text gives it) and reads
// its index with `read_index`. Returns nullopt, having printed why (stop),
// when the archive cannot be opened, is 4 GiB or larger (after its size
// line) or is rejected by the reader.
std::optional<OpenedArchive> open_archive_for_run(const std::string& filename,
                                                  ReadIndexFn read_index,
                                                  Console& console);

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

// program_main with run_divider and `profile`.
int divider_main(const DividerProfile& profile, int argc, char** argv);

}  // namespace divider

#endif  // DIVIDER_RUN_H_
