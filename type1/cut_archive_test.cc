// A Type1 archive cut at every length, as a damaged download leaves it,
// divided in process.

#include <gtest/gtest.h>

#include <algorithm>

#include "divider/console.h"
#include "testing/archive_builder.h"
#include "testing/cut_sweep.h"
#include "type1/trncut1_profile.h"
#include "type1/type1_reader.h"

namespace type1 {
namespace {

using testing_support::Bytes;
using testing_support::CutIndex;

// The entries of a cut archive: the bytes the cut took away read as 0. The
// decoders are tested on their own; this gives the sweep its entries.
CutIndex cut_type1_index(std::span<const uint8_t> cut) {
  constexpr std::size_t kIndexEnd =
      TYPE1_HEADER_SIZE + TYPE1_INDEX_ENTRY_SIZE * divider::MAX_ENTRY_COUNT;
  Bytes padded(cut.begin(), cut.begin() + std::min(cut.size(), kIndexEnd));
  padded.resize(kIndexEnd, 0);
  const Type1Header header = decode_type1_header(padded);
  if (header.magic != TYPE1_MAGIC) return {"not PACK format.\n", true, {}};
  CutIndex index{divider::format("file_count: %u\n",
                                 static_cast<unsigned>(header.entry_count))};
  for (std::size_t i = 0; i < header.entry_count; ++i) {
    const std::span<const uint8_t> record(
        padded.data() + TYPE1_HEADER_SIZE + TYPE1_INDEX_ENTRY_SIZE * i,
        TYPE1_INDEX_ENTRY_SIZE);
    index.table.push_back(to_archive_entry(decode_type1_index_entry(record)));
  }
  return index;
}

// Cuts inside the header are refused, cuts inside the index give entries
// with the missing bytes as 0 (an empty name stops the run), and cuts inside
// the data cut the entry they fall in short, with and without marks.
TEST(Type1CutArchive, EveryLengthWritesOnlyBytesTheCutHolds) {
  const Bytes archive = testing_support::make_type1_archive(
      {{"ONE", testing_support::pattern_bytes(5, 1)},
       {"BIG", testing_support::pattern_bytes(33000, 2)},
       {"TWO", testing_support::pattern_bytes(3, 3)}});
  testing_support::check_every_cut(TRNCUT1_PROFILE, archive, cut_type1_index);
}

}  // namespace
}  // namespace type1
