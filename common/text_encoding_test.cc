/*
 * Checks the code page decoder, the UTF-8 test, the masking and the column count against literal
 * byte strings. Each of the four has a case struct, a fixture that takes it as parameter, one test
 * body that compares the function's result with the expected value, and a list of cases. The cases
 * share no state, so a new one only needs a new entry in its list.
 */
#include "common/text_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace common {
namespace {

// One input and its expected result. The strings are built from literals, which end at the first
// zero byte, so a case holding 00 would need its length given.
struct DecodeCase {
  // Becomes part of the test's name, so it must be unique in its list and hold only what
  // GoogleTest allows there: ASCII letters and digits, with no blanks or dashes.
  const char* label;
  std::string bytes;
  std::optional<std::string> utf8;  // nullopt: not code page 932 text
};

class CodePage932 : public ::testing::TestWithParam<DecodeCase> {};

// Compares optionals, so refused input and an empty result stay distinct: the "Empty" case needs a
// string of length 0, not nullopt.
TEST_P(CodePage932, DecodesOrRejects) {
  EXPECT_EQ(code_page_932_to_utf8(GetParam().bytes), GetParam().utf8);
}

// The expected UTF-8 is spelled in bytes, so that it does not depend on how
// this file is read.
INSTANTIATE_TEST_SUITE_P(
    Names, CodePage932,
    ::testing::Values(
        DecodeCase{"Ascii", "A\\B.~", "A\\B.~"}, DecodeCase{"Empty", "", ""},
        // ソ.BIN, 表.TXT, 能力.DAT: a trail byte 0x5C stays in its character.
        DecodeCase{"SoTrailBackslash", "\x83\x5C.BIN", "\xE3\x82\xBD.BIN"},
        DecodeCase{"HyoTrailBackslash", "\x95\x5C.TXT", "\xE8\xA1\xA8.TXT"},
        DecodeCase{"Nouryoku", "\x94\x5C\x97\xCD.DAT",
                   "\xE8\x83\xBD\xE5\x8A\x9B.DAT"},
        DecodeCase{"PoTrailBar", "\x83\x7C", "\xE3\x83\x9D"},  // ポ
        DecodeCase{"HalfWidthKatakana", "\xB1\xB2\xB3",
                   "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3"},
        DecodeCase{"UserDefined", "\xF0\x40", "\xEE\x80\x80"},  // U+E000
        DecodeCase{"LastPairOfLastLead", "\xFC\x4B", "\xE9\xBB\x91"},
        DecodeCase{"LoneLeadAtEnd", "AB\x83", std::nullopt},
        DecodeCase{"LeadBeforeDot", "\xE9.BIN", std::nullopt},
        DecodeCase{"TrailBelowRange", "\x83\x3F", std::nullopt},
        DecodeCase{"Trail7F", "\x83\x7F", std::nullopt},
        DecodeCase{"TrailAboveRange", "\x83\xFD", std::nullopt},
        DecodeCase{"UndefinedRow", "\x85\x40", std::nullopt},
        DecodeCase{"UndefinedPair", "\xFC\x4C", std::nullopt},
        DecodeCase{"VendorSingle80", "\x80", std::nullopt},
        DecodeCase{"VendorSingleA0", "\xA0", std::nullopt},
        DecodeCase{"VendorSingleFD", "\xFD", std::nullopt}),
    [](const auto& test) { return std::string(test.param.label); });

// The invalid cases each aim at one reason to refuse, such as a missing byte, an overlong form or
// a value out of range.
struct Utf8Case {
  const char* label;
  std::string bytes;
  bool valid;
};

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, TellsWellFormed) {
  EXPECT_EQ(is_utf8(GetParam().bytes), GetParam().valid);
}

// "Highest" and "PastUnicode" are neighbours, U+10FFFF and 110000. Both begin with F4 and have
// sound continuation bytes, so only the check of the decoded value tells them apart.
// "AsciiForContinuation" is split into two literals because a hex escape takes every hex digit
// after it, and the A would join the C3.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8,
    ::testing::Values(Utf8Case{"Empty", "", true},
                      Utf8Case{"Ascii", "A.BIN", true},
                      Utf8Case{"TwoBytes", "\xC3\xA9", true},
                      Utf8Case{"ThreeBytes", "\xE8\xA1\xA8.TXT", true},
                      Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", true},
                      Utf8Case{"Highest", "\xF4\x8F\xBF\xBF", true},
                      Utf8Case{"LoneContinuation", "\x80", false},
                      Utf8Case{"CodePage932", "\x83\x5C.BIN", false},
                      Utf8Case{"CutShort", "\xE8\xA1", false},
                      Utf8Case{"AsciiForContinuation",
                               "\xC3"
                               "A",
                               false},
                      Utf8Case{"OverlongTwo", "\xC0\xAF", false},
                      Utf8Case{"OverlongThree", "\xE0\x80\xAF", false},
                      Utf8Case{"OverlongFour", "\xF0\x80\x80\xAF", false},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", false},
                      Utf8Case{"PastUnicode", "\xF4\x90\x80\x80", false},
                      Utf8Case{"LeadNeverUsed", "\xF8\x88\x80\x80\x80", false}),
    [](const auto& test) { return std::string(test.param.label); });

// `shown` can be shorter than `text`: a control of several bytes becomes one mark, while stray
// bytes get one each.
struct MaskCase {
  const char* label;
  std::string text;
  std::string shown;
};

class MaskedControls : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedControls, ShowsEachControlAndStrayByteAsOneQuestionMark) {
  EXPECT_EQ(masked_controls_utf8(GetParam().text), GetParam().shown);
}

// C2 9B is the single character U+009B and a raw 9B begins no character, yet both must give one
// mark. In "ControlInsideRawName" E9 wants a continuation byte and finds E2, so E9 alone is
// masked; reading resumes at E2 80 AE, which is U+202E and gives the second mark. "NoBreakSpace",
// U+00A0, is the first character past the C1 range and must stay.
INSTANTIATE_TEST_SUITE_P(
    Names, MaskedControls,
    ::testing::Values(
        MaskCase{"Plain", "A.BIN", "A.BIN"},
        MaskCase{"EraseLineAbove", "\x1B[A\x1B[2K\r", "?[A?[2K?"},
        MaskCase{"WindowTitle", "\x1B]0;X\x07", "?]0;X?"},
        MaskCase{"ClearScreen", "\x1B[2J", "?[2J"},
        MaskCase{"CarriageReturn", "OK\rEVIL", "OK?EVIL"},
        MaskCase{"Newline", "A\nB", "A?B"}, MaskCase{"Tab", "A\tB", "A?B"},
        MaskCase{"Delete", "A\x7F", "A?"},
        MaskCase{"DecodedC1",
                 "\xC2\x9B"
                 "2J",
                 "?2J"},
        MaskCase{"RawC1",
                 "\x9B"
                 "2J",
                 "?2J"},
        // The ends of the C1 range, 80 to 9F, decoded and as raw bytes.
        MaskCase{"DecodedC1First", "A\xC2\x80Z", "A?Z"},
        MaskCase{"DecodedC1Last", "A\xC2\x9FZ", "A?Z"},
        MaskCase{"RawC1First", "A\x80Z", "A?Z"},
        MaskCase{"RawC1Last",
                 "A\x9F"
                 "2J",
                 "A?2J"},
        // Bytes of no character, which terminals drop or merge.
        MaskCase{"RawByteAboveC1", "\xA0\xE9", "??"},
        MaskCase{"LeadByteBeforeDot", "\xE9.BIN", "?.BIN"},
        MaskCase{"NoCharacterAtAll", "\xFF\xFE", "??"},
        MaskCase{"SequenceCutShort", "A\xE8\xA1", "A??"},
        MaskCase{"Overlong", "\xC0\xAF", "??"},
        MaskCase{"RightToLeftOverride",
                 "\xE2\x80\xAE"
                 "TXT",
                 "?TXT"},
        MaskCase{"Isolates",
                 "\xE2\x81\xA6"
                 "A\xE2\x81\xA9",
                 "?A?"},
        MaskCase{"Marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "???"},
        MaskCase{"ControlInsideRawName",
                 "\xE9\xE2\x80\xAE"
                 "A",
                 "??A"},
        MaskCase{"Japanese", "\xE3\x82\xBD.BIN", "\xE3\x82\xBD.BIN"},
        MaskCase{"NoBreakSpace", "\xC2\xA0", "\xC2\xA0"}),
    [](const auto& test) { return std::string(test.param.label); });

struct ColumnsCase {
  const char* label;
  std::string text;
  // Terminal columns, neither bytes nor characters: the kana of three bytes counts 2, and the
  // accented letter of two bytes counts 1.
  std::size_t columns;
};

class Utf8Columns : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(Utf8Columns, CountsWhatATerminalShows) {
  EXPECT_EQ(utf8_columns(GetParam().text), GetParam().columns);
}

// "Kana" adds 2 for the wide character and 4 for ".BIN". In "VoicedMark" U+304B gives 2 and the
// combining U+3099 nothing, although its neighbours in the table are wide. "StrayBytes" counts one
// for each byte, which matches the one mark masking puts in its place.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Columns,
    ::testing::Values(
        ColumnsCase{"Ascii", "A.BIN", 5},
        ColumnsCase{"Kana", "\xE3\x82\xBD.BIN", 6},           // ソ.BIN
        ColumnsCase{"Kanji", "\xE8\x83\xBD\xE5\x8A\x9B", 4},  // 能力
        ColumnsCase{"HalfWidthKana", "\xEF\xBD\xB1", 1},      // ｱ
        ColumnsCase{"FullWidthLetter", "\xEF\xBC\xA1", 2},    // Ａ
        ColumnsCase{"TwoBytesOneColumn", "\xC3\xA9.BIN", 5},  // é.BIN
        ColumnsCase{"CombiningAccent", "e\xCC\x81", 1},
        ColumnsCase{"VoicedMark", "\xE3\x81\x8B\xE3\x82\x99", 2},
        ColumnsCase{"Emoji", "\xF0\x9F\x98\x80", 2},
        ColumnsCase{"StrayBytes", "\xFF\xFE", 2}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace common
