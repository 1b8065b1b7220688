// Runs a harness's LLVMFuzzerTestOneInput once on each file named and on
// each file under each directory named, in the order of their paths, as
// libFuzzer runs the inputs it is given as files: a harness aborts on the
// first input its checks fail. Built without libFuzzer, so that the test
// suite replays the kept inputs with any compiler, fuzzing nothing.
//
//   replay_HARNESS FILE_OR_DIRECTORY...

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "testing/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

// The harnesses' mutators hand some edits to libFuzzer's own mutator, which
// nothing calls in a replay.
extern "C" std::size_t LLVMFuzzerMutate(uint8_t* /*data*/, std::size_t /*size*/,
                                        std::size_t /*max_size*/) {
  std::abort();
}

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path named = argv[i];
    std::error_code error;
    if (fs::is_directory(named, error)) {
      for (const auto& e : fs::recursive_directory_iterator(named)) {
        if (e.is_regular_file()) inputs.push_back(e.path());
      }
    } else if (fs::is_regular_file(named, error)) {
      inputs.push_back(named);
    } else {
      std::fprintf(stderr, "no input at %s\n", argv[i]);
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 2;
  }
  std::sort(inputs.begin(), inputs.end());
  // Each input's name goes out before its run, so that the last one shown
  // is the one that failed.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  for (const fs::path& input : inputs) {
    std::printf("%s\n", input.c_str());
    const testing_support::Bytes bytes = testing_support::read_file(input);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("replayed %zu inputs, all pass\n", inputs.size());
  return 0;
}
