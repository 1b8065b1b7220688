#ifndef CLI_MANY_ARCHIVES_H_
#define CLI_MANY_ARCHIVES_H_

#include <span>
#include <string>

#include "cli/options.h"
#include "common/console.h"
#include "divider/profile.h"

namespace cli {

// True when the words are archives dropped on the program at once
// (Windows: two or more words, each an existing file that is no directory,
// in a console of the program's own, should_hold_window): divided each into
// a folder of its own in the folder the window starts in, as --into gives.
// Never on POSIX, where a command line always means what it says.
bool dropped_archives(std::span<const std::string> args);

// The run of many archives after the banner: `options.rest` are the
// archives, in turn. The directory `options.into` (the current one when
// unset) is made when it is missing, and each archive is divided into a
// folder of its own in it, named after the archive without its extension
// ("A" for A.PAK; the whole file name where that leaves nothing or another
// archive of the run gives the same folder, case ignored), made when it is
// missing, with the subdirectories its entries need (--make-dirs) and
// --keep as given. Each archive's report comes in turn as the one archive's
// run gives it (divide_archive), a blank line between two; a folder that
// cannot be made stops that archive alone. Then, after a blank line, one
// line per archive, "status N (HOW): ARCHIVE into FOLDER/", HOW being
// "complete", "not all written whole" (an entry cut short or kept) or
// "stopped". Returns the worst
// status: EXIT_STOPPED over EXIT_CUT_SHORT over EXIT_COMPLETE.
int divide_many(const divider::DividerProfile& profile,
                const DividerOptions& options, common::Console& console);

}  // namespace cli

#endif  // CLI_MANY_ARCHIVES_H_
