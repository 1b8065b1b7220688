#ifndef COMMON_CODE_PAGE_932_TABLE_H_
#define COMMON_CODE_PAGE_932_TABLE_H_

// Code page 932 as tables, defined in code_page_932_table.cc, which
// tools/make_code_page_932.py writes from a well-kept codec. Every character
// of the code page lies in Unicode's Basic Multilingual Plane.

#include <cstddef>
#include <cstdint>

namespace common {

// No character: in CP932_SINGLE a byte that is not a character alone, in
// CP932_PAIR a pair the code page does not define.
inline constexpr char16_t CP932_NONE = 0xFFFF;

// The character each byte is alone, or CP932_NONE.
extern const char16_t CP932_SINGLE[256];

// For a lead byte, its row of CP932_PAIR; CP932_NOT_LEAD for other bytes.
inline constexpr uint8_t CP932_NOT_LEAD = 0xFF;
inline constexpr std::size_t CP932_LEAD_COUNT = 60;
extern const uint8_t CP932_LEAD_ROW[256];

// The character of a lead byte's row and a trail byte CP932_FIRST_TRAIL +
// the column, or CP932_NONE.
inline constexpr uint8_t CP932_FIRST_TRAIL = 0x40;
inline constexpr std::size_t CP932_TRAIL_COUNT = 0xFD - CP932_FIRST_TRAIL;
extern const char16_t CP932_PAIR[CP932_LEAD_COUNT][CP932_TRAIL_COUNT];

}  // namespace common

#endif  // COMMON_CODE_PAGE_932_TABLE_H_
