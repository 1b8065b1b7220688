#ifndef COMMON_INDEX_H_
#define COMMON_INDEX_H_

#include <cstdint>
#include <optional>

#include "common/archive_entry.h"
#include "common/console.h"
#include "common/fault.h"
#include "common/platform.h"

namespace common {

// What a format's reader hands back: the table, or the fault that rejects
// the archive (its message is printed by the run, not by the reader).
struct IndexResult {
  EntryTable table;
  std::optional<Fault> fault;
};

// Reads the index from the start of `archive`, whatever its position, and
// prints "file_count: %u\n". `archive_size` is the length the run measured.
// Leaves the archive open and positioned wherever its last read stopped.
using ReadIndexFn = IndexResult (*)(File& archive, uint32_t archive_size,
                                    Console& console);

}  // namespace common

#endif  // COMMON_INDEX_H_
