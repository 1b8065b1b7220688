#ifndef DIVIDER_EXTRACT_H_
#define DIVIDER_EXTRACT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/archive_entry.h"
#include "common/console.h"
#include "common/fault.h"
#include "common/platform.h"

namespace divider {

// Block size of every copy, and the size of the one transfer buffer.
inline constexpr std::size_t COPY_CHUNK_SIZE = 32768;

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
//    path is the archive itself or one of `kept` (the files the command
//    line names), or the output cannot be created.
//  - kCannotWritePartRemoved, kCannotWritePartKept: the output was made but
//    could not be written or closed whole (a full disk, a quota, an I/O
//    error). The part would pass for the entry, or for an edit of it, so it
//    is removed as an interrupt removes it (remove_armed_file), or could not
//    be; a device is written as far as it got and left.
//
// When `replaces` is an earlier entry's ordinal, its file is the one this
// entry's replaces (the same path, or another spelling of it where the file
// system ignores case): once the output is made, "replaces the file of
// %04d " follows the listing line, before the marks.
//
// While the output is being written an interrupt removes it, ends the line
// with "\n" and the kInterrupted message (kInterruptedKept when the name
// cannot be removed), and ends the program (remove_on_interrupt); files of
// earlier entries stay. Once the output is closed it stays, whatever
// comes.
std::optional<common::Fault> extract_entry(
    common::File& archive, uint32_t archive_size,
    const common::ArchiveEntry& entry, int ordinal,
    const std::optional<std::string>& prefix, common::Console& console,
    std::span<const common::NamedFile> kept = {}, int replaces = 0);

}  // namespace divider

#endif  // DIVIDER_EXTRACT_H_
