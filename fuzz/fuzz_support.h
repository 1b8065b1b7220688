#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

// What the fuzz harnesses share: models of both index formats, written here
// without the product's readers, and checks that abort on the first
// disagreement between a run and the model, so libFuzzer keeps the input.

#include <cstdint>
#include <span>

#include "divider/archive_entry.h"
#include "divider/profile.h"

namespace fuzz {

using ByteView = std::span<const uint8_t>;

// An archive's index as the format defines it. `rejected` is set only for a
// Type1 archive without its magic; `entries` is then empty.
struct ModelIndex {
  bool rejected = false;
  divider::EntryTable entries;
};

ModelIndex model_type1_index(ByteView archive);
ModelIndex model_type2_index(ByteView archive);

// Writes `archive` to a scratch file, hands it to `read_index` and checks the
// table, the fault and the console text against `model`.
void check_reader(divider::ReadIndexFn read_index, ByteView archive,
                  const ModelIndex& model);

// Divides `archive` with `profile` three times, without a prefix, with "out/"
// and with ".", which glues to the names; each time in a fresh scratch
// directory beside an untouched sentinel. Checks the report, the exit status
// and every file against `model`.
void check_divide(const divider::DividerProfile& profile, ByteView archive,
                  const ModelIndex& model);

}  // namespace fuzz

#endif  // FUZZ_FUZZ_SUPPORT_H_
