// A Type2 archive cut at every length, as a damaged download leaves it,
// divided in process.

#include <gtest/gtest.h>

#include <algorithm>

#include "divider/console.h"
#include "testing/archive_builder.h"
#include "testing/cut_sweep.h"
#include "type2/trncut2_profile.h"
#include "type2/type2_reader.h"

namespace type2 {
namespace {

using testing_support::Bytes;
using testing_support::CutIndex;

// The entries of a cut archive: the bytes the cut took away read as 0, and
// the base is where the table, or the cut, ends. The decoding and derivation
// are tested on their own; this gives the sweep its entries.
CutIndex cut_type2_index(std::span<const uint8_t> cut) {
  const uint8_t count = cut.empty() ? 0 : cut[0];
  CutIndex index{divider::format("file_count: %u\n", count)};
  if (count == 0) return index;
  const std::size_t table_end = 1 + 2 * std::size_t{count};
  const std::size_t base = std::min(cut.size(), table_end);
  Bytes table(cut.begin() + 1, cut.begin() + static_cast<std::ptrdiff_t>(base));
  table.resize(table_end - 1, 0);
  index.table = derive_type2_entries(decode_type2_offset_table(count, table),
                                     static_cast<uint32_t>(base),
                                     static_cast<uint32_t>(cut.size()));
  return index;
}

// Cuts inside the table shift the base to the cut and wrap the sizes of
// entries whose ends fall before their starts; cuts inside the data cut the
// entry they fall in short, with and without marks.
TEST(Type2CutArchive, EveryLengthWritesOnlyBytesTheCutHolds) {
  const Bytes archive = testing_support::make_type2_archive(
      {testing_support::pattern_bytes(5, 1),
       testing_support::pattern_bytes(33000, 2),
       testing_support::pattern_bytes(3, 3)});
  testing_support::check_every_cut(TRNCUT2_PROFILE, archive, cut_type2_index);
}

}  // namespace
}  // namespace type2
