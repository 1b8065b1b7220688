// Packs arbitrary Type1 archives with arbitrary replacements as TRNPACK1
// would, and checks the result by dividing it with TRNCUT1.

#include <cstddef>
#include <cstdint>

#include "fuzz/pack_check.h"
#include "type1/trncut1_profile.h"
#include "type1/trnpack1_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::check_pack(type1::TRNCUT1_PROFILE, type1::TRNPACK1_PROFILE,
                   {data, size});
  return 0;
}
