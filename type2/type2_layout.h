#ifndef TYPE2_TYPE2_LAYOUT_H_
#define TYPE2_TYPE2_LAYOUT_H_

#include <cstdint>
#include <span>

#include "common/archive_entry.h"
#include "common/platform.h"
#include "packer/profile.h"
#include "packer/source.h"

namespace type2 {

// The largest offset a Type2 table holds.
inline constexpr uint64_t TYPE2_MAX_OFFSET = 0xFFFF;

// Lays out a new Type2 archive: the same count, a whole table, the bytes
// the original holds between its table and its first entry's start (all of
// it after the count when it has no entries), kept, and each entry's bytes
// in table order straight after them, the last running to the end; an
// empty file stays empty. So an archive whose entries are whole comes back
// byte for byte when nothing changed. Fails with kOffsetOverflow, naming
// the first entry whose offset (counted from the table's end) would pass
// TYPE2_MAX_OFFSET and by how many bytes, when the entries before the last
// do not fit. Reads nothing.
packer::LayoutResult plan_type2_layout(common::File& archive,
                                       uint32_t archive_size,
                                       const common::EntryTable& table,
                                       std::span<packer::EntrySource> sources);

}  // namespace type2

#endif  // TYPE2_TYPE2_LAYOUT_H_
