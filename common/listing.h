#ifndef COMMON_LISTING_H_
#define COMMON_LISTING_H_

// What the dividers and the packers both show and judge of one entry, so
// that a packer's listing and its idea of the bytes an archive holds are the
// divider's.

#include <cstdint>
#include <string>

#include "common/archive_entry.h"
#include "common/console.h"

namespace common {

// The listing line of `entry`: "%04d : %-12s %08lX-%08lX (%lu) ", with the
// end taken as offset + size modulo 2^32, except that the name is shown as
// shown_entry_name gives it for `console` and padded to 12 columns as it is
// shown: on a terminal by the columns it takes there (shown_columns), so
// that a wide character takes two and a masked control one; elsewhere (a
// file, a pipe) by its stored bytes, with 12 blanks less their number. No
// blank is added to a name of 12 or more. It has no newline of its own.
std::string listing_line(const ArchiveEntry& entry, int ordinal,
                         const Console& console);

// listing_line, with the name as shown_entry_name gives it already at hand.
std::string listing_line(const ArchiveEntry& entry,
                         const std::string& shown_name, int ordinal,
                         const Console& console);

// How many of the entry's bytes an archive of `archive_size` bytes holds:
// those from its offset to its end or the archive's, whichever comes first.
uint32_t bytes_held(const ArchiveEntry& entry, uint32_t archive_size);

// True when the entry reaches past the archive's end (without wrapping), so
// that dividing it reports it cut short; an empty entry that starts past the
// end counts.
bool is_cut_short(const ArchiveEntry& entry, uint32_t archive_size);

}  // namespace common

#endif  // COMMON_LISTING_H_
