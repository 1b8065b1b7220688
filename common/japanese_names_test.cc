// Entry names as Japanese games store them, in code page 932, divided by the
// real TRNCUT1 on POSIX: decoded to UTF-8 when they are code page 932 text,
// split and refused on their characters, and shown as the file is named.
// Stored names are spelled in bytes; the names shown and created are UTF-8.

#include <gtest/gtest.h>

#include "testing/archive_builder.h"
#include "testing/golden.h"
#include "testing/scratch.h"
#include "type1/trncut1_test_report.h"

namespace type1 {
namespace {

using testing_support::Bytes;
using testing_support::GoldenCase;
using testing_support::pattern_bytes;
using testing_support::slice;

std::vector<GoldenCase> name_cases() {
  // The column is padded as the stored bytes would be, 12 less their count,
  // then the blank before the offset.
  return {
      one_name_case("So", "\x83\x5C.BIN", "ソ.BIN       ", "out/ソ.BIN"),
      one_name_case("Hyo", "\x95\x5C.TXT", "表.TXT       ", "out/表.TXT"),
      one_name_case("Nouryoku", "\x94\x5C\x97\xCD.DAT", "能力.DAT     ",
                    "out/能力.DAT"),
      one_name_case("TrailBar", "\x83\x7C.BIN", "ポ.BIN       ", "out/ポ.BIN"),
      one_name_case("HalfWidthKatakana", "\xB1\xB2\xB3.TXT", "ｱｲｳ.TXT      ",
                    "out/ｱｲｳ.TXT"),
      // UTF-8 bytes are read as code page 932 where they are that, as on
      // Windows: 表.TXT is 陦ｨ.TXT.
      one_name_case("Utf8", "表.TXT", "陦ｨ.TXT      ", "out/陦ｨ.TXT"),
      // Neither code page 932 nor UTF-8: the bytes as stored.
      one_name_case("LoneLeadAtEnd", "AB\x83", "AB\x83          ",
                    "out/AB\x83"),
      one_name_case("LeadBeforeDot", "\xE9.BIN", "\xE9.BIN        ",
                    "out/\xE9.BIN"),
      one_name_case("RawBytesSplit", "\x80\\.B", "\x80\\.B         ",
                    "out/\x80/.B", {"out/\x80"}),
      // 表\ソ.B: only the lone backslash separates.
      one_name_case("IntoDirectory", "\x95\x5C\\\x83\x5C.B", "表\\ソ.B      ",
                    "out/表/ソ.B", {"out/表"}),
      one_name_case("DirectoryMissing", "\x95\x5C\\\x83\x5C.B",
                    "表\\ソ.B      ", "", {},
                    testing_support::missing_directory_reason()),
      one_name_case("DotsAfterTrailBackslash", "\x83\x5C..", "ソ..         ",
                    "out/ソ.."),
      one_name_case("ParentFirst", "..\\\x83\x5C", "..\\ソ        ", ""),
      one_name_case("ParentAfterCharacter", "\x83\x5C\\..\\A",
                    "ソ\\..\\A      ", ""),
  };
}

class JapaneseNames : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(JapaneseNames, Report) {
  testing_support::check_golden(TRNCUT1_PATH, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, JapaneseNames,
                         ::testing::ValuesIn(name_cases()),
                         [](const auto& test) { return test.param.label; });

TEST(JapaneseNamesCutShort, MessageShowsDecodedNameAndRunGoesOn) {
  // 能力.DAT is whole; ソ.BIN runs 6 bytes past the end.
  Bytes a = testing_support::concat(
      testing_support::type1_header(2),
      testing_support::type1_record("\x94\x5C\x97\xCD.DAT", 4, 40));
  a = testing_support::concat(
      a, testing_support::type1_record("\x83\x5C.BIN", 10, 40));
  a = testing_support::concat(a, pattern_bytes(4, 5));
  testing_support::check_golden(
      TRNCUT1_PATH, {.label = "CutShort",
                     .archive = a,
                     .args = {"A.PAK", "out/"},
                     .dirs = {"out"},
                     .report = head("A.PAK", 44, 2) +
                               "0001 : 能力.DAT     00000028-0000002C (4) .\n"
                               "0002 : ソ.BIN       00000028-00000032 (10) "
                               "error: ソ.BIN is cut short (4 of 10 bytes)\n"
                               "\ncomplete.\n",
                     .status = 1,
                     .files = {{"out/能力.DAT", slice(a, 40, 4)},
                               {"out/ソ.BIN", slice(a, 40, 4)}}});
}

}  // namespace
}  // namespace type1
