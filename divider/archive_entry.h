#ifndef DIVIDER_ARCHIVE_ENTRY_H_
#define DIVIDER_ARCHIVE_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace divider {

// Block size of every copy, and the size of the one transfer buffer.
inline constexpr std::size_t COPY_CHUNK_SIZE = 32768;

// An output path holds at most OUTPUT_PATH_CAPACITY - 1 characters; a longer
// one is refused, never cut to fit.
inline constexpr std::size_t OUTPUT_PATH_CAPACITY = 256;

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

}  // namespace divider

#endif  // DIVIDER_ARCHIVE_ENTRY_H_
