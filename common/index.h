#ifndef COMMON_INDEX_H_
#define COMMON_INDEX_H_

#include <cstdint>
#include <optional>

#include "common/archive_entry.h"
#include "common/fault.h"
#include "common/platform.h"

namespace common {

// What a format's reader hands back: the table, or the fault that rejects
// the archive. The run prints the count line and the fault's message; a
// reader prints nothing.
struct IndexResult {
  EntryTable table;
  std::optional<Fault> fault;
  // The count the index gives, once the reader has got that far (a fault
  // may still follow it); nullopt when the archive is rejected before it.
  std::optional<unsigned> file_count;
};

// Reads the index from the start of `archive`, whatever its position.
// `archive_size` is the length the run measured. Leaves the archive open and
// positioned wherever its last read stopped.
using ReadIndexFn = IndexResult (*)(File& archive, uint32_t archive_size);

}  // namespace common

#endif  // COMMON_INDEX_H_
