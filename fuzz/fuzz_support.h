#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

// What the fuzz harnesses share: checks that abort on the first disagreement
// between the product and the model of testing/format_model.h, so libFuzzer
// keeps the input.

#include "divider/profile.h"
#include "testing/format_model.h"

namespace fuzz {

using testing_support::ByteView;
using testing_support::ModelIndex;

// Writes `archive` to a scratch file, hands it to `read_index` and checks the
// table, the fault and the console text against `model`.
void check_reader(common::ReadIndexFn read_index, ByteView archive,
                  const ModelIndex& model);

// Divides `archive` with `profile` three times, without a prefix, with "out/"
// and with ".", which glues to the names; each time in a fresh scratch
// directory beside an untouched sentinel. Checks the report, the exit status
// and every file against `model`.
void check_divide(const divider::DividerProfile& profile, ByteView archive,
                  const ModelIndex& model);

}  // namespace fuzz

#endif  // FUZZ_FUZZ_SUPPORT_H_
