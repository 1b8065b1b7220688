// Divides arbitrary bytes as TRNCUT1 would and checks the report, the exit
// status and every file the run leaves.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/mutator.h"
#include "type1/trncut1_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz::ByteView archive(data, size);
  fuzz::check_divide(type1::TRNCUT1_PROFILE, archive,
                     testing_support::model_type1_index(archive));
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(uint8_t* data, std::size_t size,
                                               std::size_t max_size,
                                               unsigned int seed) {
  return fuzz::mutate_fields({0, false, true}, data, size, max_size, seed);
}
