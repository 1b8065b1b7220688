#ifndef DIVIDER_EXTRACT_H_
#define DIVIDER_EXTRACT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "divider/archive_entry.h"
#include "divider/console.h"
#include "divider/fault.h"
#include "divider/platform.h"

namespace divider {

// The listing line of `entry`: "%04d : %-12s %08lX-%08lX (%lu) ", with the
// end taken as offset + size modulo 2^32, except that the name is shown as
// shown_entry_name gives it for `console`, padded as its stored bytes would
// be: with 12 blanks less its stored length, none when that is 12 or more,
// so that masking its controls on a terminal moves no column. It has no
// newline of its own.
std::string listing_line(const ArchiveEntry& entry, int ordinal,
                         const Console& console);

// How many of the entry's bytes an archive of `archive_size` bytes holds:
// those from its offset to its end or the archive's, whichever comes first.
uint32_t bytes_held(const ArchiveEntry& entry, uint32_t archive_size);

// True when the entry reaches past the archive's end (without wrapping), so
// that dividing it reports it cut short; an empty entry that starts past the
// end counts.
bool is_cut_short(const ArchiveEntry& entry, uint32_t archive_size);

// Writes `entry` to its own file: the prefix immediately followed by the
// name, or the bare name in the current directory when `prefix` is absent.
// Prints the listing line, then one "." for each full block after which more
// bytes follow; it moves the entry in COPY_CHUNK_SIZE blocks through one
// buffer after a single seek. `archive_size` is the archive's length.
//
// Returns nullopt when the whole entry was written and closed; ".\n" then
// ends the line. Otherwise returns the fault and prints nothing more; the
// caller prints its message, which continues the line; the fault names the
// entry as shown_entry_name gives it:
//  - kCutShort: offset + size (without wrapping) exceeds `archive_size`, or
//    a read came up short; an empty entry that starts past the end counts. The
//    output holds exactly the bytes the archive supplied (none when `offset`
//    lies at or past its end), never filler.
//  - kCannotWrite: the name is refused or the platform cannot read it
//    (compose_output_path), the path is longer than 255 characters, the
//    path is the archive itself, or the output cannot be created, written
//    or closed. A file that was opened is left as far as it
//    got and never deleted: it may be a device or a file the run did not
//    create.
//
// While the output is being written an interrupt removes it, ends the line
// with "\n" and the kInterrupted message (kInterruptedKept when the name
// cannot be removed), and ends the program (remove_on_interrupt); files of
// earlier entries stay. Once the output is closed it stays, whatever
// comes.
std::optional<Fault> extract_entry(File& archive, uint32_t archive_size,
                                   const ArchiveEntry& entry, int ordinal,
                                   const std::optional<std::string>& prefix,
                                   Console& console);

}  // namespace divider

#endif  // DIVIDER_EXTRACT_H_
