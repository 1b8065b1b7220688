#ifndef TESTING_CUT_SWEEP_H_
#define TESTING_CUT_SWEEP_H_

// Divides an archive cut short at every length, as a damaged download would
// leave it, and checks each run against the format model.

#include "divider/profile.h"
#include "testing/archive_builder.h"
#include "testing/format_model.h"

namespace testing_support {

// The format model's index of an archive: model_type1_index or
// model_type2_index.
using ModelIndexFn = ModelIndex (*)(ByteView archive);

// For every length from the whole of `archive` down to 0, divides its first
// bytes in process with `profile` into an empty destination, and checks with
// gtest assertions that the report, the exit status and every file left
// behind, the cut archive included, are what model_run makes of `index` of
// the cut. Runs in a scratch directory as the current directory, and returns
// to the one it started in. Each cut is listed too (--list), which must
// write nothing and agree with the division line by line: the same header
// and listing lines, with what the division ended each line with. Stops at
// the first length that fails.
void check_every_cut(const divider::DividerProfile& profile,
                     const Bytes& archive, ModelIndexFn index);

}  // namespace testing_support

#endif  // TESTING_CUT_SWEEP_H_
