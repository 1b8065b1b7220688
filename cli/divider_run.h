#ifndef CLI_DIVIDER_RUN_H_
#define CLI_DIVIDER_RUN_H_

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/fault.h"
#include "divider/profile.h"
#include "file_divider/file_divider.h"

namespace cli {

// One whole run of a divider: the banner, the argument rule, the archive's
// name and size, the index, every entry in turn, and the trailer, all printed
// on `console`; the archive is opened, listed and divided through the
// library (file_divider.h), as the format `profile` names. `args` are the words
// after the program's name: first the options (take_divider_options), then
// the archive, then the output prefix, used only when exactly two words
// follow the options. Without options the run is the one these words always
// gave; --into, or archives dropped on the program (dropped_archives), make
// it a run of many archives (divide_many).
//
// When the only word asks for help (is_help_word) and no file of that name
// exists, prints the usage line and a few lines of help after the banner and
// returns EXIT_COMPLETE, opening nothing. A version request
// (is_version_request) prints version_line alone and returns EXIT_COMPLETE;
// a list request (is_list_request) lists the archive after the banner and
// its start lines (Archive::list), writing nothing, and returns
// EXIT_CUT_SHORT when an entry would be cut short, EXIT_COMPLETE otherwise,
// or the status of a division that stops at the start.
//
// Returns EXIT_COMPLETE when every entry was written whole, EXIT_CUT_SHORT
// when every entry was attempted but at least one was cut short, or when the
// reader found the index cut short and nothing was written
// (divider_status), and EXIT_STOPPED when the run ended early: usage
// printed, "--list" given (and naming no file) without exactly one archive,
// the archive cannot be opened, is 4 GiB or larger or is refused by the
// reader, or an output cannot be created or written. Files written before a
// stop stay as written. The archive is never written to.
int run_divider(const divider::DividerProfile& profile,
                std::span<const std::string> args, common::Console& console);

// The run of one archive after the banner: its start lines, `prepare` (when
// given; a fault it returns stops the run there, its message printed), the
// entries divided into `prefix` by `options`, and "complete.". Returns the
// status as run_divider does, EXIT_CUT_SHORT also when an entry was kept
// (Options::keep_existing).
int divide_archive(
    std::string_view format, const std::string& archive,
    const std::optional<std::string>& prefix,
    const file_divider::Options& options, common::Console& console,
    const std::function<std::optional<common::Fault>()>& prepare = {});

// program_main with run_divider and the divider of the format called `format`
// in the library's table (lib/formats.h); a name the table lacks ends the
// program with a message on standard error.
int divider_main(std::string_view format, int argc, char** argv);

}  // namespace cli

#endif  // CLI_DIVIDER_RUN_H_
