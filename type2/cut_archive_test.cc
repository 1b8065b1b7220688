// A Type2 archive cut at every length, as a damaged download leaves it,
// divided in process.

#include <gtest/gtest.h>

#include "testing/archive_builder.h"
#include "testing/cut_sweep.h"
#include "testing/format_model.h"
#include "type2/trncut2_profile.h"

namespace type2 {
namespace {

using testing_support::pattern_bytes;

// Cuts inside the table write nothing and say that the table is cut short;
// cuts inside the data cut the entry they fall in short, with and without
// marks.
TEST(Type2CutArchive, EveryLengthWritesOnlyBytesTheCutHolds) {
  const testing_support::Bytes archive = testing_support::make_type2_archive(
      {pattern_bytes(5, 1), pattern_bytes(33000, 2), pattern_bytes(3, 3)});
  testing_support::check_every_cut(TRNCUT2_PROFILE, archive,
                                   testing_support::model_type2_index);
}

}  // namespace
}  // namespace type2
