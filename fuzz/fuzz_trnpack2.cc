// Packs arbitrary Type2 archives with arbitrary replacements as TRNPACK2
// would, and checks the result by dividing it with TRNCUT2.

#include <cstddef>
#include <cstdint>

#include "fuzz/pack_check.h"
#include "type2/trncut2_profile.h"
#include "type2/trnpack2_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::check_pack(type2::TRNCUT2_PROFILE, type2::TRNPACK2_PROFILE,
                   {data, size});
  return 0;
}
