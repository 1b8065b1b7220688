/*
 * Reads names as UTF-8 or code page 932, and masks, folds, measures or converts them one character
 * at a time. One strict decoder, utf8_sequence, serves everything that reads UTF-8, so checking,
 * masking, case mapping and column counting agree on which bytes form a character. Where it finds
 * none, the walkers step one byte and try again, while is_utf8 gives up. Folding searches a table
 * sorted by source character; the way back uses a copy sorted by target. The code page 932 reader
 * has tables of its own and rejects the whole text at the first bad byte.
 */
#include "common/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/case_folding_table.h"
#include "common/code_page_932_table.h"

namespace common {
namespace {

// Writes the shortest form, the only one utf8_sequence accepts back. U+3042 takes three bytes: 3
// goes into E3, the middle six bits 01 into 81 and the low six 02 into 82. It does not check for
// surrogates or values past U+10FFFF.
void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, its
// code point in `*c`; 0 when none starts there.
std::size_t utf8_sequence(std::string_view bytes, char32_t* c) {
  // `bytes` must not be empty; the callers ask only while text is left. `*c` means something only
  // when the result is not 0, as it may be unset or half built otherwise.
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
  // Tested before the loop so that a sequence cut off by the end of the text is never read past
  // it.
  if (bytes.size() <= more) return 0;
  for (std::size_t k = 1; k <= more; ++k) {
    const auto next = static_cast<uint8_t>(bytes[k]);
    if ((next & 0xC0) != 0x80) return 0;
    *c = *c << 6 | (next & 0x3F);
  }
  // The shortest form only, and only Unicode scalar values.
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  // E0 80 AF, for example, has the right bit patterns but decodes to 2F, below the 0x800 that
  // three bytes must reach, so it is no character.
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

std::string masked_characters(std::string_view text,
                              ShownCharacter (*read)(std::string_view)) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const ShownCharacter c = read(text.substr(i));
    if (c.length == 0 || c.control) {
      out += '?';
    } else {
      out.append(text.substr(i, c.length));
    }
    // A length of 0 still moves on by one byte, or the loop would never end. A character cut short
    // thus gives one "?" for each of its bytes, a whole control character one in all.
    i += c.length == 0 ? 1 : c.length;
  }
  return out;
}

std::string masked_controls_utf8(std::string_view text) {
  return masked_characters(text, [](std::string_view rest) {
    char32_t c;
    const std::size_t n = utf8_sequence(rest, &c);
    // The test of n comes first because `c` may be unset when no character was read.
    return ShownCharacter{n, n != 0 && is_control_character(c)};
  });
}

char32_t folded_character(char32_t c) {
  const CaseFolding* const end = CASE_FOLDING + CASE_FOLDING_COUNT;
  // The binary search needs CASE_FOLDING sorted by `from`. It stops at the first entry not below
  // `c`, which may belong to a later character, hence the comparison after it.
  const CaseFolding* const at = std::lower_bound(
      CASE_FOLDING, end, c,
      [](const CaseFolding& f, char32_t key) { return f.from < key; });
  return at != end && at->from == c ? at->to : c;
}

char32_t other_case_character(char32_t c) {
  if (c < 0x80) {
    // Small ASCII letters skip the table; capitals reach their small letter through the folding
    // below, and digits and signs come back unchanged.
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    return folded_character(c);
  }
  const char32_t folded = folded_character(c);
  if (folded != c) return folded;
  // The foldings by the character folded to, the first (least) that folds
  // to each ahead of the others: made once, on first use.
  static const std::vector<CaseFolding> by_target = [] {
    std::vector<CaseFolding> table(CASE_FOLDING,
                                   CASE_FOLDING + CASE_FOLDING_COUNT);
    // The sort must be stable: entries with one target keep their ascending order of `from`. Both
    // U+03A3 and U+03C2 fold to U+03C3, so U+03C3 gives back U+03A3, the lesser.
    std::stable_sort(
        table.begin(), table.end(),
        [](const CaseFolding& a, const CaseFolding& b) { return a.to < b.to; });
    return table;
  }();
  const auto at = std::lower_bound(
      by_target.begin(), by_target.end(), c,
      [](const CaseFolding& f, char32_t key) { return f.to < key; });
  return at != by_target.end() && at->to == c ? at->from : c;
}

std::string mapped_characters(std::string_view text,
                              char32_t (*map)(char32_t)) {
  std::string out;
  out.reserve(text.size());
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence(text.substr(i), &c);
    if (n == 0) {
      out += text[i++];
      continue;
    }
    const char32_t mapped = map(c);
    if (mapped == c) {
      out.append(text.substr(i, n));
    } else {
      // The mapped character may take another number of bytes: the Kelvin sign's three become the
      // one of "k". So `i` moves by the length read, not the length written.
      append_utf8(mapped, out);
    }
    i += n;
  }
  return out;
}

std::string folded_case(std::string_view text) {
  return mapped_characters(text, folded_character);
}

namespace {

// Both ends belong to the range.
struct CodeRange {
  char32_t first;
  char32_t last;
};

// Characters a terminal shows in no column of their own: combining marks
// of the common scripts, zero-width spaces and joiners, variation
// selectors, the byte order mark.
constexpr CodeRange kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC},   {0x06DF, 0x06E4},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},   {0x1160, 0x11FF},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},   {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// East Asian wide and full-width characters, which take two columns.
constexpr CodeRange kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},
    {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},
    {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},
    {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},
    {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x3029},
    {0x3030, 0x303E},   {0x3041, 0x3098},   {0x309B, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF},
    {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB},
    {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Tries the ranges one by one, so their order does not matter.
template <std::size_t N>
bool in_ranges(char32_t c, const CodeRange (&ranges)[N]) {
  for (const CodeRange& r : ranges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

}  // namespace

std::size_t utf8_columns(std::string_view text) {
  std::size_t columns = 0;
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence(text.substr(i), &c);
    if (n == 0) {
      // Counts one column for a stray byte, which matches the single "?" that masked_controls_utf8
      // puts in its place.
      ++columns;
      ++i;
      continue;
    }
    if (in_ranges(c, kWide)) {
      columns += 2;
    } else if (!in_ranges(c, kZeroWidth)) {
      ++columns;
    }
    i += n;
  }
  return columns;
}

std::optional<std::string> code_page_932_to_utf8(std::string_view bytes) {
  std::string out;
  // Fits pairs that grow from two bytes to three. Half-width kana grow from one byte to three, so
  // a name full of them makes the string grow further.
  out.reserve(bytes.size() * 3 / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    char16_t c = CP932_SINGLE[b];
    if (c == CP932_NONE) {
      const uint8_t row = CP932_LEAD_ROW[b];
      // A byte with no meaning alone must be a lead byte with another byte after it; the end is
      // tested here, before the trail byte is read.
      if (row == CP932_NOT_LEAD || i + 1 == bytes.size()) return std::nullopt;
      const auto trail = static_cast<uint8_t>(bytes[++i]);
      // Wraps below the first trail byte, so one test covers both ends.
      const std::size_t column =
          static_cast<uint8_t>(trail - CP932_FIRST_TRAIL);
      if (column >= CP932_TRAIL_COUNT) return std::nullopt;
      c = CP932_PAIR[row][column];
      // A trail byte in range can still form a pair that the code page leaves undefined.
      if (c == CP932_NONE) return std::nullopt;
    }
    append_utf8(c, out);
  }
  return out;
}

}  // namespace common
