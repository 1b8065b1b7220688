#ifndef FUZZ_MUTATOR_H_
#define FUZZ_MUTATOR_H_

// A structure-aware mutator for the whole-run harnesses: it edits an input
// as the fields it is made of (the fault plan, the replacement headers, the
// Type1 count, names, sizes and offsets, the Type2 count and offsets), so
// that the fuzzer reaches layouts and names that flipping bytes seldom
// makes: records that share bytes, starts on and off alignment, 32 KiB and
// 64 KiB sizes, names that lead to one file or out of the destination.

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct InputShape {
  std::size_t plan = 0;       // bytes of fault plan before the rest
  bool replacements = false;  // a PackInput's replacement header follows
  bool type1 = true;          // the archive's format; else Type2
};

// Mutates the `size` bytes at `data` in place, into at most `max_size`
// bytes, choosing with `seed`; now and then leaves the choice to
// libFuzzer's own mutations. Returns the new size. What
// LLVMFuzzerCustomMutator returns.
std::size_t mutate_fields(const InputShape& shape, uint8_t* data,
                          std::size_t size, std::size_t max_size,
                          unsigned int seed);

}  // namespace fuzz

#endif  // FUZZ_MUTATOR_H_
