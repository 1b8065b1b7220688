#ifndef DIVIDER_LITTLE_ENDIAN_H_
#define DIVIDER_LITTLE_ENDIAN_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace divider {

// The byte at `pos`, or 0 when `pos` lies past the end of `bytes`: a field
// that an archive does not hold reads as 0.
inline uint8_t load_u8(std::span<const uint8_t> bytes, std::size_t pos) {
  return pos < bytes.size() ? bytes[pos] : 0;
}

// The unsigned 16-bit little-endian word at `pos`; missing bytes read as 0.
inline uint16_t load_u16_le(std::span<const uint8_t> bytes, std::size_t pos) {
  return static_cast<uint16_t>(load_u8(bytes, pos) |
                               (load_u8(bytes, pos + 1) << 8));
}

}  // namespace divider

#endif  // DIVIDER_LITTLE_ENDIAN_H_
