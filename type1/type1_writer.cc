#include "type1/type1_writer.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include "common/little_endian.h"
#include "type1/type1_reader.h"

namespace type1 {
namespace {

inline constexpr uint32_t kMaxAlignment = 2048;

uint64_t align_up(uint64_t position, uint32_t alignment) {
  return (position + alignment - 1) / alignment * alignment;
}

// The largest power of two, at most `cap`, that divides `position`.
uint32_t alignment_of(uint64_t position, uint32_t cap) {
  uint32_t alignment = cap;
  while (position % alignment != 0) alignment /= 2;
  return alignment;
}

}  // namespace

uint32_t type1_alignment(const common::EntryTable& table) {
  uint32_t alignment = kMaxAlignment;
  for (const common::ArchiveEntry& entry : table) {
    if (entry.size > 0) alignment = alignment_of(entry.offset, alignment);
  }
  return alignment;
}

packer::LayoutResult plan_type1_layout(common::File& archive,
                                       uint32_t archive_size,
                                       const common::EntryTable& table,
                                       std::span<packer::EntrySource> sources) {
  packer::LayoutResult result;
  packer::Layout& layout = result.layout;
  const std::size_t index_end =
      TYPE1_HEADER_SIZE + TYPE1_INDEX_ENTRY_SIZE * table.size();

  // The original's header and index as stored, zeros where it lacks them;
  // only the sizes and offsets change.
  layout.head.assign(index_end, 0);
  common::seek_to(archive, 0);
  common::read_up_to(archive, layout.head);
  std::copy(TYPE1_MAGIC.begin(), TYPE1_MAGIC.end(), layout.head.begin() + 3);
  layout.head[7] = static_cast<uint8_t>(table.size());

  const uint32_t alignment = type1_alignment(table);
  std::vector<std::size_t> order(table.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Of entries that start together an empty one goes first: it takes no
  // room, and placed after another it would start where that one ends.
  std::stable_sort(order.begin(), order.end(),
                   [&table](std::size_t a, std::size_t b) {
                     return std::pair(table[a].offset, table[a].size > 0) <
                            std::pair(table[b].offset, table[b].size > 0);
                   });

  uint64_t cursor = index_end;
  if (!order.empty()) {
    cursor = std::max<uint64_t>(cursor, table[order.front()].offset);
  }
  layout.placements.resize(table.size());
  // Entries placed so far for each original (offset, size) they held.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<std::size_t>> placed;
  for (const std::size_t i : order) {
    const common::ArchiveEntry& original = table[i];
    packer::Placement& placement = layout.placements[i];
    std::vector<std::size_t>* shares_with = nullptr;
    if (original.size > 0) {
      shares_with = &placed[{original.offset, original.size}];
      const auto same = std::find_if(
          shares_with->begin(), shares_with->end(), [&](std::size_t j) {
            return packer::same_bytes(sources[i], sources[j], archive);
          });
      if (same != shares_with->end()) {
        placement = {layout.placements[*same].offset, true};
        continue;
      }
    }
    placement.offset =
        align_up(cursor, alignment_of(original.offset, alignment));
    cursor = placement.offset + sources[i].size;
    if (shares_with) shares_with->push_back(i);
  }
  layout.size = align_up(cursor, alignment_of(archive_size, alignment));

  for (std::size_t i = 0; i < table.size(); ++i) {
    // Past 4 GiB the run refuses the archive; the fields are not used then.
    const auto size = static_cast<uint32_t>(sources[i].size);
    const auto offset = static_cast<uint32_t>(layout.placements[i].offset);
    const std::span<uint8_t> record =
        std::span(layout.head)
            .subspan(TYPE1_HEADER_SIZE + TYPE1_INDEX_ENTRY_SIZE * i,
                     TYPE1_INDEX_ENTRY_SIZE);
    common::store_u16_le(record, 8, static_cast<uint16_t>(size >> 16));
    common::store_u16_le(record, 10, static_cast<uint16_t>(size));
    common::store_u16_le(record, 12, static_cast<uint16_t>(offset >> 16));
    common::store_u16_le(record, 14, static_cast<uint16_t>(offset));
  }
  return result;
}

}  // namespace type1
