#ifndef CLI_PACKER_RUN_H_
#define CLI_PACKER_RUN_H_

#include <span>
#include <string>
#include <string_view>

#include "common/console.h"
#include "packer/profile.h"

namespace cli {

// One whole run of a packer. A single help word (is_help_word) prints the
// usage line and a short help and returns EXIT_COMPLETE; a version request
// (is_version_request) prints version_line alone and returns EXIT_COMPLETE.
// Otherwise `args` must be three words: the original archive, the prefix its
// entries' files are found under (as the divider wrote them) and the new
// archive's path. Prints the banner, the original's name, size and count, one
// listing line per entry with its place in the new archive, ended by "." when
// its bytes are kept from the archive or "+" when taken from a file, then the
// new archive's name and size and "complete.". The archive is opened and
// rebuilt through the library (file_divider.h), as the format `profile`
// names.
//
// The new archive is written to a temporary file beside `args[2]`, flushed
// to the disk, closed and only then renamed onto `args[2]`, which may be
// the original itself. Returns EXIT_COMPLETE once the rename is done.
// Returns EXIT_STOPPED, with the message printed, when the word count is
// wrong, the archive cannot be opened, is 4 GiB or larger or is rejected by
// the reader, no entry's file is under the prefix, a replacement is not a
// regular file or cannot be read, the layout is refused (a Type2 offset, a
// result of 4 GiB or more: before anything is written), or writing,
// flushing, closing or renaming fails. On every such path the temporary
// file is removed and the original and any file at `args[2]` are left as
// they were.
int run_packer(const packer::PackerProfile& profile,
               std::span<const std::string> args, common::Console& console);

// A packer's whole main, as divider_main is a divider's.
int packer_main(std::string_view format, int argc, char** argv);

}  // namespace cli

#endif  // CLI_PACKER_RUN_H_
