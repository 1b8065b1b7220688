// Entry names as Japanese games store them, in code page 932, divided and
// packed by the real TRNCUT1 and TRNPACK1 on Windows. Built twice: once run
// in the ANSI code page 1252 of a Western Windows, once in code page 932
// (trncut1_cp932_test.cc); a name is read the same way in both. Stored
// names are spelled in bytes, which the report shows as they are; the names
// created are UTF-8, as the tests hold paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/golden.h"
#include "testing/scratch.h"
#include "type1/trncut1_test_report.h"

namespace type1 {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::GoldenCase;
using testing_support::pattern_bytes;

std::vector<GoldenCase> name_cases() {
  std::vector<GoldenCase> cases = {
      one_name_case("So", "\x83\x5C.BIN", "\x83\x5C.BIN       ", "out/ソ.BIN"),
      one_name_case("AI", "\x83\x41\x83\x43.BIN", "\x83\x41\x83\x43.BIN     ",
                    "out/アイ.BIN"),
      one_name_case("Nouryoku", "\x94\x5C\x97\xCD.DAT",
                    "\x94\x5C\x97\xCD.DAT     ", "out/能力.DAT"),
      // "|" cannot be in a file name; here it is half of ポ.
      one_name_case("TrailBar", "\x83\x7C.BIN", "\x83\x7C.BIN       ",
                    "out/ポ.BIN"),
      one_name_case("HalfWidthKatakana", "\xB1\xB2\xB3.TXT",
                    "\xB1\xB2\xB3.TXT      ", "out/ｱｲｳ.TXT"),
      // In code page 1252 these bytes are e acute, T, E acute and the
      // superscript 1 of a device name; the archives mean code page 932.
      one_name_case("LatinBytesAreCodePage932", "\xE9T\xC9.BIN",
                    "\xE9T\xC9.BIN      ", "out/餤ﾉ.BIN"),
      one_name_case("NoSuperscriptDevice", "COM\xB9", "COM\xB9         ",
                    "out/COMｹ"),
      one_name_case("IntoDirectory", "\x95\x5C\\\x83\x5C.B",
                    "\x95\x5C\\\x83\x5C.B      ", "out/表/ソ.B", {"out/表"}),
      one_name_case("DirectoryMissing", "\x95\x5C\\\x83\x5C.B",
                    "\x95\x5C\\\x83\x5C.B      ", "", {},
                    testing_support::missing_directory_reason()),
      // Windows drops the dots that end a name.
      one_name_case("DotsAfterTrailBackslash", "\x83\x5C..",
                    "\x83\x5C..         ", ""),
      one_name_case("ParentAfterCharacter", "\x83\x5C\\..\\A",
                    "\x83\x5C\\..\\A      ", ""),
      // A lead byte that takes no trail byte, or a pair the code page does
      // not define: read any way, the name would lose or gain a character.
      one_name_case("LeadBeforeDot", "\xE9.BIN", "\xE9.BIN        ", ""),
      one_name_case("LoneLeadAtEnd", "AB\x83", "AB\x83          ", ""),
      one_name_case("UndefinedPair", "\x85\x40.B", "\x85\x40.B         ", ""),
      one_name_case("UndefinedByte", "\x80.B", "\x80.B          ", ""),
  };
  // The listing names the folder as the names show: in their own bytes.
  const Bytes a = testing_support::make_type1_archive(
      {{"\x95\x5C\\\x83\x5C.B", pattern_bytes(3, 1)},
       {"\x95\x5C\\\x83\x41", pattern_bytes(4, 2)}});
  cases.push_back({.label = "ListNamesTheFolder",
                   .archive = a,
                   .args = {"--list", "A.PAK"},
                   .report = head("A.PAK", a.size(), 2) +
                             "0001 : \x95\x5C\\\x83\x5C.B      "
                             "00000028-0000002B (3)\n"
                             "0002 : \x95\x5C\\\x83\x41        "
                             "0000002B-0000002F (4)\n"
                             "\nsubdirectory: \x95\x5C\n"
                             "\nlisted; nothing was written.\n"});
  return cases;
}

class JapaneseNamesOnWindows : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(JapaneseNamesOnWindows, Report) {
  testing_support::check_golden(TRNCUT1_PATH, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, JapaneseNamesOnWindows,
                         ::testing::ValuesIn(name_cases()),
                         [](const auto& test) { return test.param.label; });

// The packer finds each entry's file by the name the divider gave it, a 5C
// trail byte and a directory among them, and takes the edited one.
TEST(JapaneseNamesOnWindows, RoundTrip) {
  testing_support::ScratchDir scratch;
  const Bytes so = pattern_bytes(7, 1);
  const Bytes ai = pattern_bytes(9, 2);
  const Bytes edited = pattern_bytes(12, 3);
  testing_support::write_file(
      scratch / "A.PAK",
      testing_support::make_type1_archive(
          {{"\x83\x5C.BIN", so}, {"\x95\x5C\\\x83\x41\x83\x43", ai}}));
  fs::create_directories(scratch / "out/表");
  ASSERT_EQ(testing_support::run_program(TRNCUT1_PATH, {"A.PAK", "out/"},
                                         scratch.path())
                .status,
            0);
  ASSERT_EQ(testing_support::read_file(scratch / "out/表/アイ"), ai);
  testing_support::write_file(scratch / "out/ソ.BIN", edited);

  const auto packed = testing_support::run_program(
      TRNPACK1_PATH, {"A.PAK", "out/", "A.PAK"}, scratch.path());
  EXPECT_EQ(packed.status, 0) << packed.out;
  EXPECT_NE(packed.out.find("0001 : \x83\x5C.BIN       00000028-00000034 "
                            "(12) +\r\n"),
            std::string::npos)
      << packed.out;
  fs::remove_all(scratch / "out");
  fs::create_directories(scratch / "out/表");
  ASSERT_EQ(testing_support::run_program(TRNCUT1_PATH, {"A.PAK", "out/"},
                                         scratch.path())
                .status,
            0);
  EXPECT_EQ(testing_support::read_file(scratch / "out/ソ.BIN"), edited);
  EXPECT_EQ(testing_support::read_file(scratch / "out/表/アイ"), ai);
}

}  // namespace
}  // namespace type1
