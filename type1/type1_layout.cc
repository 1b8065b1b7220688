#include "type1/type1_layout.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "common/listing.h"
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

// How many of the `length` bytes at `from` in `archive` to keep when the
// next start is rounded up to `alignment`: all but the zero bytes that end
// them, as far as fewer than `alignment`, which the rounding puts back. A
// read that fails keeps them all, and the copy then says so.
uint64_t kept_length(common::File& archive, uint64_t from, uint64_t length,
                     uint32_t alignment) {
  std::vector<uint8_t> last(
      static_cast<std::size_t>(std::min<uint64_t>(length, alignment - 1)));
  if (last.empty() || common::read_at(archive, from + length - last.size(),
                                      last) != last.size()) {
    return length;
  }
  std::size_t zeros = 0;
  while (zeros < last.size() && last[last.size() - 1 - zeros] == 0) ++zeros;
  return length - zeros;
}

}  // namespace

uint32_t original_start(const common::ArchiveEntry& entry,
                        uint32_t archive_size) {
  return std::min(entry.offset, archive_size);
}

uint32_t type1_alignment(const common::EntryTable& table,
                         uint32_t archive_size) {
  uint32_t alignment = kMaxAlignment;
  for (const common::ArchiveEntry& entry : table) {
    if (entry.size > 0) {
      alignment = alignment_of(original_start(entry, archive_size), alignment);
    }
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
  // only the sizes and offsets change. Read where it stands, so that other
  // readers of the archive's file meanwhile move nothing under it.
  layout.head.assign(index_end, 0);
  common::read_at(archive, 0, layout.head);
  std::copy(TYPE1_MAGIC.begin(), TYPE1_MAGIC.end(), layout.head.begin() + 3);
  layout.head[7] = static_cast<uint8_t>(table.size());

  // The layout rule, in the words the manual page gives users. An entry's
  // original start is its offset, or the original's size when the offset
  // lies past it (original_start): a damaged offset far past the end must
  // neither place nor align anything there.
  // 1. A record that is empty at offset 0 in the original and empty in the
  //    new archive stays at offset 0 and takes no part in what follows: an
  //    empty record at 0 commonly marks an unused slot.
  // 2. Every other entry is placed in the order of its original start; of
  //    entries that start together the empty ones go first, then index
  //    order.
  // 3. The first starts at the lowest original start among them, but never
  //    before the index's end.
  // 4. Each start is the position after the entry placed before it, rounded
  //    up with zero bytes to alignment_of(its original start, A), where A
  //    is type1_alignment(): the largest power of two, at most 2048, that
  //    divides the original start of every entry not empty in the original.
  //    An entry that shares (6) is not placed and moves nothing.
  // 5. The size is the end of the last entry placed rounded up to
  //    alignment_of(the original's size, A).
  // 6. Records not empty in the original that held one offset and one size
  //    form a group. An entry of a group kept from the archive, or from a
  //    file that holds exactly the bytes the archive holds for the group,
  //    shares the place of the first such entry of its group. Each file is
  //    compared with the group's bytes once, and with nothing else, so that
  //    many records sharing one entry cost no more than as many entries;
  //    the file of a group of one is not compared at all: whether it holds
  //    the archive's bytes changes nothing, and the copy reads it anyway.
  // 7. The original's bytes that no entry holds stay between the entries
  //    they lay between: before each entry in this order whose original
  //    start lies past every byte of the original accounted for so far (the
  //    header and index, and every entry before it in this order), the
  //    bytes in between are put at the position after the entry placed
  //    before, and then the start is rounded up (4); so are the bytes after
  //    the last of them, before the end is rounded (5). The zero bytes that
  //    end such a stretch, as far as fewer than the rounding that follows
  //    it, are the original's padding: the rounding makes them again. So
  //    each entry of an archive whose entries are whole and do not partly
  //    overlap comes back at its place, with every byte around it.
  const uint32_t alignment = type1_alignment(table, archive_size);
  auto start = [&](std::size_t i) {
    return original_start(table[i], archive_size);
  };
  auto stays_at_zero = [&](std::size_t i) {
    return table[i].offset == 0 && table[i].size == 0 && sources[i].size == 0;
  };
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!stays_at_zero(i)) order.push_back(i);
  }
  // Of entries that start together an empty one goes first: it takes no
  // room, and placed after another it would start where that one ends.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     return std::pair(start(a), table[a].size > 0) <
                            std::pair(start(b), table[b].size > 0);
                   });

  uint64_t cursor = index_end;
  // Everything of the original before this is the index's or an entry's,
  // or was kept (7).
  uint64_t reach = index_end;
  const auto keep_up_to = [&](uint64_t until, uint32_t rounding) {
    if (until <= reach) return;
    const uint64_t length =
        kept_length(archive, reach, until - reach, rounding);
    if (length > 0) layout.kept.push_back({reach, cursor, length});
    cursor += length;
    reach = until;
  };
  layout.placements.assign(table.size(), packer::Placement{});
  // Where each group's bytes, as the archive holds them, were placed.
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> group_at;
  std::map<std::pair<uint32_t, uint32_t>, std::size_t> group_size;
  for (const std::size_t i : order) {
    if (table[i].size > 0) ++group_size[{table[i].offset, table[i].size}];
  }
  for (const std::size_t i : order) {
    const common::ArchiveEntry& original = table[i];
    packer::Placement& placement = layout.placements[i];
    keep_up_to(start(i), alignment_of(start(i), alignment));
    reach = std::max<uint64_t>(
        reach, start(i) + common::bytes_held(original, archive_size));
    bool holds_group_bytes = false;
    const std::pair key(original.offset, original.size);
    if (original.size > 0) {
      packer::EntrySource& source = sources[i];
      if (!source.from_file) {
        holds_group_bytes = true;
      } else if (group_size[key] > 1) {
        holds_group_bytes =
            packer::file_holds(source, archive, original.offset,
                               common::bytes_held(original, archive_size));
      }
      const auto at = group_at.find(key);
      if (holds_group_bytes && at != group_at.end()) {
        placement = {at->second, true};
        continue;
      }
    }
    placement.offset = align_up(cursor, alignment_of(start(i), alignment));
    cursor = placement.offset + sources[i].size;
    if (holds_group_bytes) group_at.emplace(key, placement.offset);
  }
  keep_up_to(archive_size, alignment_of(archive_size, alignment));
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
