#ifndef COMMON_LITTLE_ENDIAN_H_
#define COMMON_LITTLE_ENDIAN_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace common {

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

// Stores `value` as an unsigned 16-bit little-endian word at `pos`, which
// with the byte after it must lie inside `bytes`.
inline void store_u16_le(std::span<uint8_t> bytes, std::size_t pos,
                         uint16_t value) {
  bytes[pos] = static_cast<uint8_t>(value & 0xFF);
  bytes[pos + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace common

#endif  // COMMON_LITTLE_ENDIAN_H_
