// Packs arbitrary Type1 archives with arbitrary replacements as TRNPACK1
// would, and checks the run against the model of the rebuild.

#include <cstddef>
#include <cstdint>

#include "fuzz/mutator.h"
#include "fuzz/pack_check.h"
#include "type1/trncut1_profile.h"
#include "type1/trnpack1_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::check_pack(type1::TRNCUT1_PROFILE, type1::TRNPACK1_PROFILE,
                   testing_support::PackFormat::kType1, {data, size});
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(uint8_t* data, std::size_t size,
                                               std::size_t max_size,
                                               unsigned int seed) {
  return fuzz::mutate_fields({0, true, true}, data, size, max_size, seed);
}
