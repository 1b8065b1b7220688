#ifndef DIVIDER_PROFILE_H_
#define DIVIDER_PROFILE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "divider/archive_entry.h"
#include "divider/console.h"
#include "divider/fault.h"
#include "divider/platform.h"

namespace divider {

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

// Everything that tells the two programs apart.
struct DividerProfile {
  std::string_view name;    // the program's, as its manual page is called
  std::string_view banner;  // ends in "\n"
  std::string_view usage;   // ends in "\n"
  ReadIndexFn read_index;
};

}  // namespace divider

#endif  // DIVIDER_PROFILE_H_
