#ifndef COMMON_REPARSE_POINT_H_
#define COMMON_REPARSE_POINT_H_

// What a reparse point on Windows is, judged by the bits Windows sets
// (kept here as numbers, so that the rule needs no Windows header).

#include <cstdint>

namespace common {

inline constexpr uint32_t kAttributeReparsePoint = 0x400;  // the attribute
inline constexpr uint32_t kTagNameSurrogate = 0x20000000;  // a tag's bit

// True when a file of `attributes`, which when it is a reparse point has the
// tag `reparse_tag`, stands for another file or directory: a symbolic link
// or a junction, whose tags are name surrogates, which no output is written
// through and no source read through. A reparse point of another kind (a
// cloud placeholder, a deduplicated file) holds its own bytes, which
// opening it gives, and is a file like any other.
inline bool is_link(uint32_t attributes, uint32_t reparse_tag) {
  return (attributes & kAttributeReparsePoint) != 0 &&
         (reparse_tag & kTagNameSurrogate) != 0;
}

}  // namespace common

#endif  // COMMON_REPARSE_POINT_H_
