#include "type2/type2_layout.h"

#include "common/little_endian.h"

namespace type2 {

packer::LayoutResult plan_type2_layout(common::File& /*archive*/,
                                       uint32_t archive_size,
                                       const common::EntryTable& table,
                                       std::span<packer::EntrySource> sources) {
  packer::LayoutResult result;
  packer::Layout& layout = result.layout;
  // An empty file has no count byte, and gets none.
  const std::size_t base = archive_size == 0 ? 0 : 1 + 2 * table.size();
  layout.head.assign(base, 0);
  if (base > 0) layout.head[0] = static_cast<uint8_t>(table.size());
  // The entries lie back to back from the first one's start to the end:
  // what no entry holds lies between the table and that start (everything
  // after the count, when there are no entries). It stays there, and moves
  // the entries' offsets by its length.
  const uint64_t held_from =
      table.empty() ? archive_size
                    : std::min<uint64_t>(table.front().offset, archive_size);
  uint64_t offset = 0;
  if (held_from > base) {
    layout.kept.push_back({base, base, held_from - base});
    offset = held_from - base;
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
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
