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

// Writes `entry` to its own file, `path` (compose_output_path of the
// division's prefix and the name; nullopt where it refuses the name), in
// COPY_CHUNK_SIZE blocks.
// Prints the listing line, then "replaces the file of %04d " when `replaces`
// is the ordinal of an earlier entry whose file this output replaces, then
// one "." for each full block after which more bytes follow. Returns nullopt
// once the whole entry is written and closed, and ends the line with ".\n".
// Otherwise returns the fault, naming the entry as shown_entry_name gives it,
// and prints nothing more (the caller's message continues the line):
//  - kCutShort: the entry runs past `archive_size` (an empty one that starts
//    past it too), or a read came up short. The output holds exactly the
//    bytes the archive supplied, never filler.
//  - kCannotWrite: the name is refused or the platform cannot read it
//    (compose_output_path), the path names the archive or one of `kept` (the
//    files the command line names), or the output cannot be created; also a
//    device that failed, which is left written as far as it got. A path
//    longer than the system allows (exceeds_path_limit) is not tried: its
//    fault gives PATH_TOO_LONG as the reason.
//  - kCannotWritePartRemoved, kCannotWritePartKept: the output could not be
//    written or closed whole, and its part was removed, or could not be.
// An interrupt while the output is written removes it, ends the line with
// "\n" and the kInterrupted message (kInterruptedKept when the name cannot
// be removed), and ends the program; earlier entries' files, and this one's
// once closed, stay. A host's stop (stop_request.h) removes it the same way
// and returns kInterrupted (kInterruptedKept).
// With `keep_existing`, the whole file is put at `path` only where nothing
// is there (Output::keep_existing): otherwise kCannotWritePartRemoved.
std::optional<common::Fault> extract_entry(
    common::File& archive, uint32_t archive_size,
    const common::ArchiveEntry& entry, int ordinal,
    const std::optional<std::string>& path, common::Console& console,
    std::span<const common::NamedFile> kept = {}, int replaces = 0,
    bool keep_existing = false);

}  // namespace divider

#endif  // DIVIDER_EXTRACT_H_
