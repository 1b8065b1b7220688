#ifndef COMMON_ARCHIVE_ENTRY_H_
#define COMMON_ARCHIVE_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace common {

// Both formats count their entries in one byte.
inline constexpr std::size_t MAX_ENTRY_COUNT = 255;

// One entry to extract, as the format's reader derived it. Nothing here is
// checked against the archive: `offset` and `size` may reach past its end.
struct ArchiveEntry {
  std::string name;  // at most 12 characters; never holds a 0 byte
  uint32_t offset = 0;
  uint32_t size = 0;

  bool operator==(const ArchiveEntry&) const = default;
};

// The entries of one archive in index order, 0 to MAX_ENTRY_COUNT of them.
using EntryTable = std::vector<ArchiveEntry>;

}  // namespace common

#endif  // COMMON_ARCHIVE_ENTRY_H_
