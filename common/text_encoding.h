#ifndef COMMON_TEXT_ENCODING_H_
#define COMMON_TEXT_ENCODING_H_

// The encodings entry names come in. The archives come from Japanese
// systems, whose code page 932 (Shift-JIS) holds their names; paths on POSIX
// are UTF-8 by custom.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// True when `bytes` is well-formed UTF-8, as plain ASCII is: every sequence
// complete, none overlong, no surrogate and nothing past U+10FFFF.
bool is_utf8(std::string_view bytes);

// True for a character that drives a terminal rather than showing as
// itself: the C0 controls, DEL, the C1 controls (U+0080-U+009F) and the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069), which reorder what follows on the line.
bool is_control_character(char32_t c);

// True for a byte that is a control when it stands for itself: 00-1F, 7F,
// and 80-9F, which terminals that take 8-bit controls obey (9B begins a
// control sequence as ESC [ does).
bool is_control_byte(uint8_t b);

// The character at the start of some text as one encoding reads it: its
// length in bytes, 0 when the first byte is part of no character, and
// whether a terminal acts on it rather than showing it.
struct ShownCharacter {
  std::size_t length = 0;
  bool control = false;
};

// `text` as a terminal is to show it, its characters read by `read`: each
// control character, and each byte that is part of no character, replaced
// by one "?"; every other byte as it is. A terminal would act on a raw
// control byte, and show a stand-in for, drop or merge the other bytes of
// no character, so that two names would look alike or empty.
std::string masked_characters(std::string_view text,
                              ShownCharacter (*read)(std::string_view));

// masked_characters of `text` read as UTF-8, its controls those of
// is_control_character.
std::string masked_controls_utf8(std::string_view text);

// The character `c` becomes under Unicode simple case folding (statuses C
// and S of CaseFolding.txt; case_folding_table.h): "A" gives "a", the
// full-width "\uFF21" "\uFF41", Greek, Cyrillic and the Roman numerals
// likewise; `c` itself when nothing folds it. Two names whose characters fold
// alike are the spellings of one name that the file systems ignoring case
// (FAT, exFAT, NTFS) and Windows may take for one file.
char32_t folded_character(char32_t c);

// A character other than `c` that folds as `c` does (folded_character): the
// one it folds to, or for a character that is its own folding the first that
// folds to it (for "a", "A"); `c` itself when no other does.
char32_t other_case_character(char32_t c);

// `text` read as UTF-8 with each character replaced by `map` of it; bytes
// that are part of no UTF-8 character stay as they are.
std::string mapped_characters(std::string_view text, char32_t (*map)(char32_t));

// `text` with each character folded (folded_character): what two spellings
// of one name share wherever case is ignored. One fold for the listing's
// notes and for telling which stored name another spelling opened.
std::string folded_case(std::string_view text);

// The columns a terminal takes to show the UTF-8 `text`: two for each wide
// character (East Asian wide and full-width: kanji, kana, hangul, full-width
// forms, most emoji), none for a combining mark or a zero-width character,
// one for every other character and for each byte that is part of none.
std::size_t utf8_columns(std::string_view text);

// `bytes` read as code page 932 and written as UTF-8. Returns nullopt when
// they are not code page 932 text: a byte that is neither a character alone
// (00-7F, A1-DF) nor the lead byte of a pair the code page defines (a lead
// byte 81-9F or E0-FC and a trail byte 40-7E or 80-FC), a lead byte at the
// end included. A trail byte is part of its character: 0x5C after a lead
// byte is no backslash.
std::optional<std::string> code_page_932_to_utf8(std::string_view bytes);

}  // namespace common

#endif  // COMMON_TEXT_ENCODING_H_
