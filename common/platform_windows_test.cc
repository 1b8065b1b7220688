// What the Windows build does that the POSIX build does not. The tests run
// in the ANSI code page 1252, where the bytes B9, B2 and B3 are the
// superscript digits and E9 and C9 are the letters e and E with an acute.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "common/output_path.h"
#include "common/platform.h"
#include "testing/archive_builder.h"
#include "testing/scratch.h"

namespace common {
namespace {

namespace fs = std::filesystem;

TEST(WindowsOutputPath, KeepsBothSeparators) {
  EXPECT_EQ(compose_output_path(std::string("out/"), "BG\\A.BMP"),
            "out/BG\\A.BMP");
  EXPECT_EQ(compose_output_path(std::string("out\\"), "BG/A.BMP"),
            "out\\BG/A.BMP");
}

TEST(WindowsOutputPath, ReadsNameInAnsiCodePage) {
  EXPECT_EQ(compose_output_path(std::string("out/"), "\xE9T\xC9.BIN"),
            "out/\xC3\xA9T\xC3\x89.BIN");
}

TEST(WindowsOutputPath, CountsCharactersNotBytes) {
  std::string prefix;
  for (int i = 0; i < 250; ++i) prefix += "\xC3\xA9";  // 250 characters
  EXPECT_TRUE(compose_output_path(prefix, "ABCDE"));
  EXPECT_EQ(compose_output_path(prefix, "ABCDEF"), std::nullopt);
  // One character for each byte of the name, though UTF-8 takes two.
  const std::string ascii_prefix(250, 'p');
  EXPECT_TRUE(compose_output_path(ascii_prefix, "\xE9\xE9\xE9\xE9\xE9"));
  EXPECT_EQ(compose_output_path(ascii_prefix, "\xE9\xE9\xE9\xE9\xE9\xE9"),
            std::nullopt);
}

struct AlteredCase {
  const char* label;
  const char* prefix;
  const char* name;
  bool refused;
};

class AlteredName : public ::testing::TestWithParam<AlteredCase> {};

TEST_P(AlteredName, RefusedWhenWindowsWouldChangeIt) {
  const AlteredCase& c = GetParam();
  EXPECT_EQ(!compose_output_path(std::string(c.prefix), c.name), c.refused)
      << c.prefix << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, AlteredName,
    ::testing::Values(
        AlteredCase{"Con", "out/", "CON", true},
        AlteredCase{"LowerCase", "out/", "con", true},
        AlteredCase{"MixedCaseWithExtension", "out/", "Prn.TXT", true},
        AlteredCase{"TwoExtensions", "out/", "AUX.TAR.GZ", true},
        AlteredCase{"BlankBeforeExtension", "out/", "NUL .TXT", true},
        AlteredCase{"Com1", "out/", "COM1", true},
        AlteredCase{"Com9WithExtension", "out/", "com9.bin", true},
        AlteredCase{"Lpt1", "out/", "LPT1", true},
        AlteredCase{"Lpt9", "out/", "LPT9.X", true},
        AlteredCase{"ComSuperscript1", "out/", "COM\xB9", true},
        AlteredCase{"LptSuperscript2", "out/", "lpt\xB2.BIN", true},
        AlteredCase{"LptSuperscript3", "out/", "LPT\xB3", true},
        AlteredCase{"ConsoleOutput", "", "conout$", true},
        AlteredCase{"ConsoleInput", "out/", "CONIN$.X", true},
        AlteredCase{"DeviceLast", "out/", "BG\\CON", true},
        AlteredCase{"DeviceFirst", "out/", "NUL\\A.BIN", true},
        AlteredCase{"DeviceAfterSlash", "out/", "BG/AUX.X", true},
        AlteredCase{"TrailingDot", "out/", "A.", true},
        AlteredCase{"TrailingBlank", "out/", "A ", true},
        AlteredCase{"DirectoryTrailingDot", "out/", "BG.\\A", true},
        AlteredCase{"DirectoryTrailingBlank", "out/", "BG \\A", true},
        AlteredCase{"OnlyDots", "out/", "...", true},
        AlteredCase{"GluedToPrefix", "out/NU", "L", true},
        AlteredCase{"GluedToBackslashPrefix", "out\\CO", "M1.BIN", true},
        AlteredCase{"AfterDrive", "C:", "NUL", true},
        AlteredCase{"GluedParentAfterDrive", "C:.", ".", true},
        AlteredCase{"GluedParentBackslashPrefix", "sub\\.", "./X", true},
        AlteredCase{"GluedDotsDropped", "x.", ".\\X", true},
        AlteredCase{"GluedDotDropped", "x.", ".", true},
        AlteredCase{"GluedThreeDots", "..", ".", true},
        AlteredCase{"GluedParentBlankDropped", ".", ". \\X", true},
        AlteredCase{"DotComponentAfterParentPrefix", "../", ".\\X", true},
        AlteredCase{"NoPrefixDevice", "", "AUX", true},
        AlteredCase{"LongerName", "out/", "CONX", false},
        AlteredCase{"DeviceInside", "out/", "ACON.BIN", false},
        AlteredCase{"NullWord", "out/", "NULL.BIN", false},
        AlteredCase{"Com0", "out/", "COM0", false},
        AlteredCase{"Com10", "out/", "COM10", false},
        AlteredCase{"ComAlone", "out/", "COM", false},
        AlteredCase{"ComAcute", "out/", "COM\xB4", false},
        AlteredCase{"ComSuperscriptAndMore", "out/", "COM\xB9X", false},
        AlteredCase{"DotInside", "out/", "A.B", false},
        AlteredCase{"LeadingDot", "out/", ".A", false},
        AlteredCase{"LeadingBlank", "out/", " A", false},
        AlteredCase{"Subdirectory", "out/", "BG\\A.BMP", false},
        AlteredCase{"DevicePrefixDirectory", "NUL/", "A", false},
        AlteredCase{"PrefixEndsInDot", "out.", "A", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(WindowsReportText, ShowsArgumentInAnsiCodePage) {
  // Omega is not in code page 1252; e with an acute is.
  const StringConsole file;
  EXPECT_EQ(report_text("\xCE\xA9\xC3\xA9.PAK", file), "?\xE9.PAK");
  EXPECT_EQ(report_text("A.PAK", file), "A.PAK");
}

// A console shows names in the ANSI code page: 9B there is a printable
// character, while 81 (which Windows reads as U+0081) is a C1 control.
TEST(WindowsMaskedControls, JudgesCharactersOfTheAnsiCodePage) {
  EXPECT_EQ(masked_controls("\x1B[2J\r\x7F"), "?[2J??");
  EXPECT_EQ(masked_controls("\x9B\xE9\x81"), "\x9B\xE9?");
  EXPECT_EQ(shown_entry_name("A\nB", StringConsole(true)), "A?B");
  EXPECT_EQ(shown_entry_name("A\nB", StringConsole()), "A\nB");
  EXPECT_EQ(report_text("\x1B]0;X\x07.PAK", StringConsole(true)), "?]0;X?.PAK");
}

// The same file, reached through any spelling Windows accepts, is found by
// its volume and file index; a sharing violation would give the same
// message but would not show that the check works.
TEST(WindowsCreateOutput, FindsArchiveHoweverSpelled) {
  testing_support::ScratchDir scratch;
  const testing_support::Bytes bytes = testing_support::pattern_bytes(100, 1);
  testing_support::write_file(scratch / "ARC.PAK", bytes);
  fs::create_directory(scratch / "sub");
  fs::create_hard_link(scratch / "ARC.PAK", scratch / "HARD");
  const std::string dir = scratch.path().string();
  std::optional<File> archive = open_archive(dir + "\\ARC.PAK");
  ASSERT_TRUE(archive);
  for (const std::string& spelling :
       {dir + "\\ARC.PAK", dir + "/arc.pak", dir + "\\sub\\..\\ARC.PAK",
        dir + "/./Arc.Pak", dir + "\\HARD"}) {
    File out;
    EXPECT_EQ(create_output(spelling, *archive, &out),
              CreateOutcome::kIsArchive)
        << spelling;
    EXPECT_FALSE(out.is_open());
  }
  File out;
  EXPECT_EQ(create_output(dir + "\\OTHER", *archive, &out),
            CreateOutcome::kCreated);
  archive.reset();
  EXPECT_EQ(testing_support::read_file(scratch / "ARC.PAK"), bytes);
}

// Standard output sent to a file where an output belongs: that file keeps
// the report it holds, found by its file index as the archive is.
TEST(WindowsCreateOutput, FindsReportFile) {
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "ARC.PAK",
                              testing_support::pattern_bytes(10, 1));
  const std::string dir = scratch.path().string();
  std::optional<File> archive = open_archive(dir + "\\ARC.PAK");
  ASSERT_TRUE(archive);
  const HANDLE report =
      ::CreateFileW((scratch / "LOG").wstring().c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(report, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(::WriteFile(report, "kept", 4, &put, nullptr));
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, report);
  File out;
  const CreateOutcome outcome = create_output(dir + "/log", *archive, &out);
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(report);
  EXPECT_EQ(outcome, CreateOutcome::kIsReport);
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(testing_support::read_file(scratch / "LOG"),
            (testing_support::Bytes{'k', 'e', 'p', 't'}));
}

TEST(WindowsIsReportFile, FindsTheArchiveUnderAnotherSpelling) {
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "ARC.PAK",
                              testing_support::pattern_bytes(10, 1));
  const std::string dir = scratch.path().string();
  const HANDLE report =
      ::CreateFileW((scratch / "ARC.PAK").wstring().c_str(), FILE_APPEND_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(report, INVALID_HANDLE_VALUE);
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, report);
  const bool same = is_report_file(dir + "/arc.pak");
  const bool other = is_report_file(dir + "\\NONE.PAK");
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(report);
  EXPECT_TRUE(same);
  EXPECT_FALSE(other);
}

TEST(WindowsOpenArchive, RefusesDevices) {
  EXPECT_FALSE(open_archive("NUL"));
  EXPECT_FALSE(open_archive("CON"));
}

}  // namespace
}  // namespace common
