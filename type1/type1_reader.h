#ifndef TYPE1_TYPE1_READER_H_
#define TYPE1_TYPE1_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/archive_entry.h"
#include "common/index.h"
#include "common/platform.h"

namespace type1 {

// A Type1 archive: an 8-byte header, then `entry_count` 16-byte index
// records back to back from position 8. Entry data may lie anywhere.
inline constexpr std::size_t TYPE1_HEADER_SIZE = 8;
inline constexpr std::size_t TYPE1_INDEX_ENTRY_SIZE = 16;
inline constexpr std::array<uint8_t, 4> TYPE1_MAGIC = {'P', 'A', 'C', 'K'};

// Bytes 0-2 are not interpreted; "PACK" at 3-6; the count at 7.
struct Type1Header {
  std::array<uint8_t, 4> magic = {};
  uint8_t entry_count = 0;
};

// Size and offset are each two little-endian 16-bit words, the high word
// first: neither the little- nor the big-endian order of a 32-bit number.
struct Type1IndexEntry {
  std::string name;  // the bytes before the first 0 byte, at most 8
  uint16_t size_high = 0;
  uint16_t size_low = 0;
  uint16_t offset_high = 0;
  uint16_t offset_low = 0;
};

// Decodes the header from `bytes`; bytes past its end read as 0.
Type1Header decode_type1_header(std::span<const uint8_t> bytes);

// Decodes the record that starts at `bytes[0]`; bytes past the end read as 0.
Type1IndexEntry decode_type1_index_entry(std::span<const uint8_t> bytes);

common::ArchiveEntry to_archive_entry(const Type1IndexEntry& record);

// The fault of a file without the PACK magic ("not_pack"): "not PACK
// format.", whose status is a stop's.
extern const common::FormatFaultKind NOT_PACK;

// The Type1 reader. Reads the header from position 0; a header whose bytes
// 3-6 are not exactly "PACK" rejects the archive with NOT_PACK and nothing
// more is read. Otherwise gives the count as `file_count` and reads all
// records in one block from position 8. Bytes the archive lacks (a short file,
// a failed read) count as 0, so a cut index still yields `entry_count` entries.
// No entry is checked against the archive size.
common::IndexResult read_type1_index(common::File& archive,
                                     uint32_t archive_size);

}  // namespace type1

#endif  // TYPE1_TYPE1_READER_H_
