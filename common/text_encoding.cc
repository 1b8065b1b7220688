#include "common/text_encoding.h"

#include <cstdint>

#include "common/code_page_932_table.h"

namespace common {
namespace {

void append_utf8(char16_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    std::size_t more;
    uint32_t c;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      c = b & 0x07;
    } else {
      return false;  // a continuation byte first, or a lead never used
    }
    if (bytes.size() - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3F);
    }
    // The shortest form only, and only Unicode scalar values.
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[more] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      return false;
    }
    i += more + 1;
  }
  return true;
}

std::optional<std::string> code_page_932_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    char16_t c = CP932_SINGLE[b];
    if (c == CP932_NONE) {
      const uint8_t row = CP932_LEAD_ROW[b];
      if (row == CP932_NOT_LEAD || i + 1 == bytes.size()) return std::nullopt;
      const auto trail = static_cast<uint8_t>(bytes[++i]);
      // Wraps below the first trail byte, so one test covers both ends.
      const std::size_t column =
          static_cast<uint8_t>(trail - CP932_FIRST_TRAIL);
      if (column >= CP932_TRAIL_COUNT) return std::nullopt;
      c = CP932_PAIR[row][column];
      if (c == CP932_NONE) return std::nullopt;
    }
    append_utf8(c, out);
  }
  return out;
}

}  // namespace common
