// TRNCUT1 on Windows in the ANSI code page 932, as on the systems the
// archives come from: entry names are read in it, and a name it does not
// define is refused. Stored names are spelled in bytes, which the report
// shows as they are; the names created are UTF-8, as the tests hold paths.

#include <gtest/gtest.h>
#include <windows.h>

#include "common/platform.h"
#include "testing/golden.h"
#include "type1/trncut1_test_report.h"

namespace type1 {
namespace {

using testing_support::GoldenCase;

// Everything else here means nothing in another code page.
TEST(Trncut1CodePage932, RunsInCodePage932) { ASSERT_EQ(::GetACP(), 932u); }

// On a console a byte that is part of no character of the code page shows
// as "?", as a control does, and a double-byte character keeps its two
// columns.
TEST(Trncut1CodePage932, ConsoleShowsBytesOfNoCharacterAsQuestionMarks) {
  EXPECT_EQ(common::masked_controls("\xE9.BIN"), "?.BIN");
  EXPECT_EQ(common::masked_controls("AB\x83"), "AB?");
  EXPECT_EQ(common::masked_controls("\x83\x5C.BIN"), "\x83\x5C.BIN");
  EXPECT_EQ(common::shown_columns("\x83\x5C.BIN"), 6u);
}

std::vector<GoldenCase> cp932_cases() {
  return {
      one_name_case("So", "\x83\x5C.BIN", "\x83\x5C.BIN       ", "out/ソ.BIN"),
      one_name_case("Nouryoku", "\x94\x5C\x97\xCD.DAT",
                    "\x94\x5C\x97\xCD.DAT     ", "out/能力.DAT"),
      // "|" cannot be in a file name; here it is half of ポ.
      one_name_case("TrailBar", "\x83\x7C.BIN", "\x83\x7C.BIN       ",
                    "out/ポ.BIN"),
      one_name_case("HalfWidthKatakana", "\xB1\xB2\xB3.TXT",
                    "\xB1\xB2\xB3.TXT      ", "out/ｱｲｳ.TXT"),
      one_name_case("IntoDirectory", "\x95\x5C\\\x83\x5C.B",
                    "\x95\x5C\\\x83\x5C.B      ", "out/表/ソ.B", {"out/表"}),
      // Windows drops the dots that end a name.
      one_name_case("DotsAfterTrailBackslash", "\x83\x5C..",
                    "\x83\x5C..         ", ""),
      // A lead byte that takes no trail byte: read any way, the name would
      // lose or gain a character.
      one_name_case("LeadBeforeDot", "\xE9.BIN", "\xE9.BIN        ", ""),
      one_name_case("LoneLeadAtEnd", "AB\x83", "AB\x83          ", ""),
      one_name_case("UndefinedPair", "\x85\x40.B", "\x85\x40.B         ", ""),
  };
}

class Trncut1CodePage932Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Trncut1CodePage932Golden, Report) {
  testing_support::check_golden(TRNCUT1_PATH, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, Trncut1CodePage932Golden,
                         ::testing::ValuesIn(cp932_cases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace type1
