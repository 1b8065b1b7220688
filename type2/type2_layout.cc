/*
 * Turns the sizes of the sources into the count byte, the offset table and the placements in one
 * pass. The table stores the running offset as it is; a placement adds the table's length.
 */
#include "type2/type2_layout.h"

#include "common/little_endian.h"

namespace type2 {

packer::LayoutResult plan_type2_layout(common::File& /*archive*/,
                                       uint32_t /*archive_size*/,
                                       const common::EntryTable& table,
                                       std::span<packer::EntrySource> sources) {
  packer::LayoutResult result;
  packer::Layout& layout = result.layout;
  const std::size_t base = 1 + 2 * table.size();
  layout.head.assign(base, 0);
  layout.head[0] = static_cast<uint8_t>(table.size());
  uint64_t offset = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Checked before this entry's size is added, so an offset of exactly 65535 passes and the last
    // entry's size has no limit here.
    if (offset > TYPE2_MAX_OFFSET) {
      result.fault =
          common::Fault{common::Fault::Kind::kOffsetOverflow, table[i].name};
      result.fault->excess = offset - TYPE2_MAX_OFFSET;
      return result;
    }
    common::store_u16_le(layout.head, 1 + 2 * i, static_cast<uint16_t>(offset));
    layout.placements.push_back({base + offset, false});
    offset += sources[i].size;
  }
  layout.size = base + offset;
  return result;
}

}  // namespace type2
