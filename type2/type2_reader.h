#ifndef TYPE2_TYPE2_READER_H_
#define TYPE2_TYPE2_READER_H_

#include <cstdint>
#include <span>
#include <vector>

#include "common/archive_entry.h"
#include "common/index.h"
#include "common/platform.h"

namespace type2 {

// A Type2 archive: a one-byte entry count, then one little-endian 16-bit
// offset per entry, counted from the base (the first position after the
// table). Entry i runs from its offset to the next one; the last entry runs
// to the end of the archive. There is no magic; what tells another file
// apart is a table that no archive can hold.
struct Type2OffsetTable {
  std::vector<uint16_t> offsets;  // one per entry, in table order
};

// Decodes `entry_count` offsets from `bytes` (the table after the count
// byte); bytes past its end read as 0.
Type2OffsetTable decode_type2_offset_table(uint8_t entry_count,
                                           std::span<const uint8_t> bytes);

// Derives the entries: names "SE%02d" from the 0-based position, starts at
// `base` + offset, ends at the next start or, for the last, `archive_size`,
// sizes end - start modulo 2^32 (the last entry's wraps when it starts past
// the end, and is left for extraction to report as cut short).
common::EntryTable derive_type2_entries(const Type2OffsetTable& table,
                                        uint32_t base, uint32_t archive_size);

// The faults of a table no archive holds ("not_type2": an entry, not the
// last, ends before it starts; subject: that entry, with its start and end)
// and of a table longer than the archive ("table_cut_short": written, the
// bytes of it held with the count's, of size). A table cut short is a
// damaged archive, with the status of an entry cut short.
extern const common::FormatFaultKind NOT_TYPE2;
extern const common::FormatFaultKind TABLE_CUT_SHORT;

// The Type2 reader. Reads the count byte at position 0, which it gives as
// `file_count` whatever follows, then the table in one read straight after it;
// never reads the entries' data. An empty archive has no entries. Fails with
// TABLE_CUT_SHORT when the table is longer than the archive, which then
// holds no entry's bytes, and with NOT_TYPE2, naming the first of them,
// when an entry but the last ends before it starts (an offset smaller than
// the one before it): such an entry's size would wrap to nearly 4 GiB, and
// every file that is no archive would be divided into copies of itself.
// The fault's `path` is left for the caller.
common::IndexResult read_type2_index(common::File& archive,
                                     uint32_t archive_size);

}  // namespace type2

#endif  // TYPE2_TYPE2_READER_H_
