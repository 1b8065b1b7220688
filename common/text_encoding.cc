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

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, its
// code point in `*c`; 0 when none starts there.
std::size_t utf8_sequence(std::string_view bytes, char32_t* c) {
  const auto b = static_cast<uint8_t>(bytes[0]);
  std::size_t more;
  if (b < 0x80) {
    *c = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    more = 1;
    *c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    more = 2;
    *c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    more = 3;
    *c = b & 0x07;
  } else {
    return 0;  // a continuation byte first, or a lead never used
  }
  if (bytes.size() <= more) return 0;
  for (std::size_t k = 1; k <= more; ++k) {
    const auto next = static_cast<uint8_t>(bytes[k]);
    if ((next & 0xC0) != 0x80) return 0;
    *c = *c << 6 | (next & 0x3F);
  }
  // The shortest form only, and only Unicode scalar values.
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (*c < kLeast[more] || (*c >= 0xD800 && *c <= 0xDFFF) || *c > 0x10FFFF) {
    return 0;
  }
  return more + 1;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  char32_t c;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence(bytes.substr(i), &c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool is_control_character(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c >= 0x202A && c <= 0x202E) return true;
  if (c >= 0x2066 && c <= 0x2069) return true;
  return c == 0x200E || c == 0x200F || c == 0x061C;
}

bool is_control_byte(uint8_t b) { return b < 0x20 || (b >= 0x7F && b <= 0x9F); }

std::string masked_controls_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = utf8_sequence(text.substr(i), &c);
    // A byte of no character: a terminal that reads bytes 80-9F as C1
    // controls acts on it all the same.
    const bool control = n > 0 ? is_control_character(c)
                               : is_control_byte(static_cast<uint8_t>(text[i]));
    if (n == 0) n = 1;
    if (control) {
      out += '?';
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string folded_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence(text.substr(i), &c);
    if (n == 0) {
      out += text[i++];
      continue;
    }
    if ((c >= U'A' && c <= U'Z') || (c >= 0x0391 && c <= 0x03A9) ||
        (c >= 0x0410 && c <= 0x042F)) {
      c += 0x20;  // Latin, Greek (no letter at U+03A2), Cyrillic
    } else if (c >= 0xFF21 && c <= 0xFF3A) {
      c += 0x20;  // full-width Latin
    } else if (c == 0x0401) {
      c = 0x0451;  // Cyrillic Io, apart from the others
    } else {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    append_utf8(static_cast<char16_t>(c), out);
    i += n;
  }
  return out;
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
