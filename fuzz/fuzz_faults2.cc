// Divides or packs arbitrary Type2 archives with one system call failing,
// and checks what the run reports and leaves against the models.

#include <cstddef>
#include <cstdint>

#include "fuzz/fault_check.h"
#include "fuzz/mutator.h"
#include "type2/trncut2_profile.h"
#include "type2/trnpack2_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::check_under_fault(type2::TRNCUT2_PROFILE, type2::TRNPACK2_PROFILE,
                          testing_support::PackFormat::kType2, {data, size});
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(uint8_t* data, std::size_t size,
                                               std::size_t max_size,
                                               unsigned int seed) {
  return fuzz::mutate_fields({3, true, false}, data, size, max_size, seed);
}
