#ifndef DIVIDER_RUN_H_
#define DIVIDER_RUN_H_

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fault.h"
#include "common/program.h"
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
// when every entry was attempted but at least one was cut short, or when the
// reader found the index cut short and nothing was written
// (divider_status), and EXIT_STOPPED when the run ended early: usage
// printed, "--list" given (and naming no file) without exactly one archive,
// the archive cannot be opened, is 4 GiB or larger or is refused by the
// reader, or an output cannot be created or written. Files written before a
// stop stay as written. The archive is never written to.
int run_divider(const DividerProfile& profile,
                std::span<const std::string> args, common::Console& console);

// What became of one entry of a division.
struct EntryOutcome {
  std::optional<common::Fault> fault;  // nullopt: written whole
  std::optional<std::string> path;     // where it went (compose_output_path)
  int replaces = 0;  // the ordinal of the earlier entry whose file it replaced
};

// The entries of a division, after its index: each entry in turn written
// into `prefix` (extract_entry) with its line, its marks and, when it is cut
// short, its message; at the first fatal fault the message is printed (stop)
// and the division ends. Returns one outcome per entry attempted, so that
// the last holds the fault when the division stopped. No output replaces
// one of `kept`, the files the command line names (extract_entry).
std::vector<EntryOutcome> divide_entries(
    common::OpenedArchive& archive, const std::optional<std::string>& prefix,
    common::Console& console, std::span<const common::NamedFile> kept = {});

// program_main with run_divider and `profile`.
int divider_main(const DividerProfile& profile, int argc, char** argv);

}  // namespace divider

#endif  // DIVIDER_RUN_H_
