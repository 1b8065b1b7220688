// Feeds arbitrary bytes to the Type1 reader and checks its table.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "type1/type1_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz::ByteView archive(data, size);
  fuzz::check_reader(type1::read_type1_index, archive,
                     testing_support::model_type1_index(archive));
  return 0;
}
