// Feeds arbitrary bytes to the Type2 reader and checks its table.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "type2/type2_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz::ByteView archive(data, size);
  fuzz::check_reader(type2::read_type2_index, archive,
                     testing_support::model_type2_index(archive));
  return 0;
}
