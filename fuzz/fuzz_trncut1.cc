// Divides arbitrary bytes as TRNCUT1 would and checks the report, the exit
// status and every file the run leaves.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "type1/trncut1_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz::ByteView archive(data, size);
  fuzz::check_divide(type1::TRNCUT1_PROFILE, archive,
                     testing_support::model_type1_index(archive));
  return 0;
}
