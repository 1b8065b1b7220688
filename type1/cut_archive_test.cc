// A Type1 archive cut at every length, as a damaged download leaves it,
// divided in process.

#include <gtest/gtest.h>

#include "testing/archive_builder.h"
#include "testing/cut_sweep.h"
#include "testing/format_model.h"
#include "type1/trncut1_profile.h"

namespace type1 {
namespace {

using testing_support::pattern_bytes;

// Cuts inside the header are refused, cuts inside the index give entries
// with the missing bytes as 0 (an empty name stops the run), and cuts inside
// the data cut the entry they fall in short, with and without marks.
TEST(Type1CutArchive, EveryLengthWritesOnlyBytesTheCutHolds) {
  const testing_support::Bytes archive =
      testing_support::make_type1_archive({{"ONE", pattern_bytes(5, 1)},
                                           {"BIG", pattern_bytes(33000, 2)},
                                           {"TWO", pattern_bytes(3, 3)}});
  testing_support::check_every_cut(TRNCUT1_PROFILE, archive,
                                   testing_support::model_type1_index);
}

}  // namespace
}  // namespace type1
