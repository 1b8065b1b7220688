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
// from `archive`) with the sizes in `sources`. The header keeps bytes 0-2 of
// the original and each record its 8 name bytes as stored (after the first 0
// byte too); sizes and offsets are new. An empty record at offset 0 that stays
// empty keeps offset 0; the other entries keep the order of their original
// starts and their alignment (at most type1_alignment()), padded with zero
// bytes, and the end is rounded as the original's size was. The bytes of the
// original that no entry holds (between the index and the entries, between
// entries, after the last) are kept between the entries they lay between,
// but for the zero bytes that end them as far as the rounding makes them
// again; so an archive whose entries are whole and do not partly overlap
// comes back byte for byte when nothing changed. Reads the last bytes of
// each such stretch to tell its padding. Entries that
// shared their offset and size share their bytes again while they hold the
// bytes the archive holds there; each file is compared with those bytes at
// most once. The rule in full is beside the code. Never fails.
packer::LayoutResult plan_type1_layout(common::File& archive,
                                       uint32_t archive_size,
                                       const common::EntryTable& table,
                                       std::span<packer::EntrySource> sources);

}  // namespace type1

#endif  // TYPE1_TYPE1_LAYOUT_H_
