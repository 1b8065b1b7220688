#ifndef TYPE1_TYPE1_LAYOUT_H_
#define TYPE1_TYPE1_LAYOUT_H_

#include <cstdint>
#include <span>

#include "common/archive_entry.h"
#include "common/platform.h"
#include "packer/profile.h"
#include "packer/source.h"

namespace type1 {

// An entry's start in the original as the layout counts it: its offset, or
// `archive_size` when the offset lies past the original's end.
uint32_t original_start(const common::ArchiveEntry& entry,
                        uint32_t archive_size);

// The largest power of two, at most 2048, that divides the original start
// of every entry of `table` that is not empty; 2048 when every entry is
// empty.
uint32_t type1_alignment(const common::EntryTable& table,
                         uint32_t archive_size);

// Lays out a new Type1 archive for `table` (as read_type1_index read it
// from `archive`) with the sizes in `sources`. The header keeps bytes 0-2
// of the original; each record keeps its 8 name bytes as stored (after the
// first 0 byte too) and gets the new size and offset. A record empty at
// offset 0 that stays empty keeps offset 0 and moves nothing. The other
// entries follow in the order of their original starts (original_start:
// an offset past the original's end counts as that end; for ties, empty
// entries first, then index order), from the lowest of them but never
// before the index's end. Each start is rounded up, with zero bytes, to the
// largest power of two that divides the entry's original start, but never
// beyond type1_alignment(): so every
// entry that was not empty starts aligned as all of them were, and an empty
// one as its own start was. The end is rounded up in the same way as the
// original's size was. An archive laid out so (back to back, aligned, in
// any order, padded at the end or not) comes back byte for byte when
// nothing changed. Entries that shared their offset and size in the
// original share their bytes again while they hold the bytes the archive
// holds there; each file is compared with those bytes at most once. The
// rule in full is beside the code. Never fails.
packer::LayoutResult plan_type1_layout(common::File& archive,
                                       uint32_t archive_size,
                                       const common::EntryTable& table,
                                       std::span<packer::EntrySource> sources);

}  // namespace type1

#endif  // TYPE1_TYPE1_LAYOUT_H_
