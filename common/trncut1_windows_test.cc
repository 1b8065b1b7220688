// What TRNCUT1 does on Windows beyond what it does everywhere, run on
// archives built here. The tests run in the ANSI code page 1252, where E9
// is e with an acute and 80 the euro sign; entry names are read as code page
// 932 all the same (japanese_names_windows_test.cc).

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/archive_builder.h"
#include "testing/golden.h"
#include "testing/read_only_windows.h"
#include "testing/scratch.h"
#include "type1/trncut1_test_report.h"

namespace type1 {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::GoldenCase;
using testing_support::is_read_only;
using testing_support::make_type1_archive;
using testing_support::pattern_bytes;
using testing_support::set_read_only;
using testing_support::slice;

// Every other case compares the report with its line ends translated; this
// one spells them out.
TEST(Trncut1Windows, ReportLinesEndInCrLfAndFilesStayBinary) {
  testing_support::ScratchDir scratch;
  // A text mode would add a CR before the LF, drop the lone CR's partner or
  // stop at the Ctrl-Z.
  const Bytes text = {'A', '\n', 'B', '\r', '\n', 0x1A, 'C'};
  const Bytes a =
      make_type1_archive({{"T.TXT", text}, {"B.BIN", pattern_bytes(40000, 3)}});
  testing_support::write_file(scratch / "A.PAK", a);
  fs::create_directory(scratch / "out");
  const auto r = testing_support::run_program(TRNCUT1_PATH, {"A.PAK", "out\\"},
                                              scratch.path());
  EXPECT_EQ(r.out,
            "VANTORIA Type1 File Divider 070718 (c)Quessly\r\n"
            "filename: A.PAK\r\n"
            "file_size: 40047 bytes\r\n"
            "file_count: 2\r\n"
            "\r\n"
            "0001 : T.TXT        00000028-0000002F (7) .\r\n"
            "0002 : B.BIN        0000002F-00009C6F (40000) ..\r\n"
            "\r\n"
            "complete.\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testing_support::read_file(scratch / "out/T.TXT"), text);
  EXPECT_EQ(testing_support::read_file(scratch / "out/B.BIN"),
            slice(a, 47, 40000));
}

// "/?", the Windows way to ask for help, gives the same help as "--help"; no
// file can bear that name.
TEST(Trncut1Windows, SlashQuestionMarkAsksForHelp) {
  testing_support::ScratchDir scratch;
  const auto help =
      testing_support::run_program(TRNCUT1_PATH, {"--help"}, scratch.path());
  const auto r =
      testing_support::run_program(TRNCUT1_PATH, {"/?"}, scratch.path());
  EXPECT_EQ(r.out, help.out);
  EXPECT_NE(r.out.find("The manual:"), std::string::npos);
  EXPECT_EQ(r.status, 0);
}

// The for loop of a batch file over several archives, with cmd's quoting
// trap: the backslash before the closing quote of "out\%%~nf\" keeps the
// quote in the word, out\GAME0". The run stops before anything is read and
// says how to write it; both ways it gives divide.
TEST(Trncut1Windows, CmdQuotingTrapIsExplained) {
  testing_support::ScratchDir scratch;
  const Bytes a = make_type1_archive({{"X0.DAT", pattern_bytes(3, 1)}});
  testing_support::write_file(scratch / "GAME0.PAK", a);
  fs::create_directories(scratch / "out/GAME0");
  const std::string program =
      fs::absolute(TRNCUT1_PATH).make_preferred().string();
  wchar_t system[MAX_PATH];
  ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::string cmd = (fs::path(system) / "cmd.exe").string();
  const auto run_batch = [&](const std::string& destination) {
    std::ofstream(scratch / "divide.bat", std::ios::binary)
        << "@echo off\r\nfor %%f in (GAME*.PAK) do \"" << program
        << "\" \"%%f\" \"" << destination << "\"\r\n";
    return testing_support::run_program(cmd, {"/c", "divide.bat"},
                                        scratch.path());
  };
  const auto trapped = run_batch("out\\%%~nf\\");
  EXPECT_EQ(trapped.out,
            testing_support::native_report(
                kBanner +
                "error: the destination out\\GAME0\" holds a quote, which no "
                "Windows name can: a \\ right before a closing quote keeps "
                "the quote\n"
                "error: end it with \\\\ or / inside quotes: "
                "\"out\\GAME0\\\\\" or \"out/GAME0/\"\n"));
  EXPECT_EQ(trapped.status, 2);
  EXPECT_TRUE(fs::is_empty(scratch / "out/GAME0"));
  for (const std::string destination : {"out\\%%~nf\\\\", "out/%%~nf/"}) {
    SCOPED_TRACE(destination);
    const auto r = run_batch(destination);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(testing_support::read_file(scratch / "out/GAME0/X0.DAT"),
              slice(a, 24, 3));
    fs::remove(scratch / "out/GAME0/X0.DAT");
  }
}

// A rerun into the folder of an earlier run whose outputs were made
// read-only (as files copied from a CD are), one of them with another name
// outside the folder: each output is replaced and the run completes, while
// the other name keeps the earlier bytes and the attribute.
TEST(Trncut1Windows, RerunReplacesReadOnlyAndLinkedOutputs) {
  testing_support::ScratchDir scratch;
  const Bytes earlier = make_type1_archive(
      {{"ONE", pattern_bytes(30, 7)}, {"TWO", pattern_bytes(9, 8)}});
  testing_support::write_file(scratch / "A.PAK", earlier);
  fs::create_directory(scratch / "out");
  ASSERT_EQ(testing_support::run_program(TRNCUT1_PATH, {"A.PAK", "out/"},
                                         scratch.path())
                .status,
            0);
  fs::create_hard_link(scratch / "out/ONE", scratch / "KEPT");
  ASSERT_TRUE(set_read_only(scratch / "out/ONE", true));
  ASSERT_TRUE(set_read_only(scratch / "out/TWO", true));

  const Bytes a = make_type1_archive(
      {{"ONE", pattern_bytes(5, 1)}, {"TWO", pattern_bytes(6, 2)}});
  testing_support::write_file(scratch / "A.PAK", a);
  const auto r = testing_support::run_program(TRNCUT1_PATH, {"A.PAK", "out/"},
                                              scratch.path());
  EXPECT_EQ(r.out,
            "VANTORIA Type1 File Divider 070718 (c)Quessly\r\n"
            "filename: A.PAK\r\n"
            "file_size: 51 bytes\r\n"
            "file_count: 2\r\n"
            "\r\n"
            "0001 : ONE          00000028-0000002D (5) .\r\n"
            "0002 : TWO          0000002D-00000033 (6) .\r\n"
            "\r\n"
            "complete.\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testing_support::read_file(scratch / "out/ONE"), slice(a, 40, 5));
  EXPECT_EQ(testing_support::read_file(scratch / "out/TWO"), slice(a, 45, 6));
  EXPECT_FALSE(is_read_only(scratch / "out/ONE"));
  EXPECT_FALSE(is_read_only(scratch / "out/TWO"));
  EXPECT_EQ(testing_support::read_file(scratch / "KEPT"),
            slice(earlier, 40, 30));
  EXPECT_TRUE(is_read_only(scratch / "KEPT"));
  // Read-only files would outlast the scratch directory.
  for (const char* name : {"KEPT", "out/ONE", "out/TWO"}) {
    set_read_only(scratch / name, false);
  }
}

// An archive whose second of three entries is `name`, which stops the run.
GoldenCase refused_second(const std::string& label, const std::string& name) {
  const std::string column = name + std::string(12 - name.size(), ' ');
  const Bytes a = make_type1_archive({{"ONE", pattern_bytes(5, 1)},
                                      {name, pattern_bytes(5, 2)},
                                      {"THREE", pattern_bytes(5, 3)}});
  return {.label = label,
          .archive = a,
          .args = {"A.PAK", "out/"},
          .dirs = {"out"},
          .report = head("A.PAK", a.size(), 3) +
                    "0001 : ONE          00000038-0000003D (5) .\n"
                    "0002 : " +
                    column + " 0000003D-00000042 (5) error: can't write " +
                    name + "\n",
          .status = 2,
          .files = {{"out/ONE", slice(a, 56, 5)}}};
}

std::vector<GoldenCase> windows_cases() {
  std::vector<GoldenCase> cases;
  {
    const Bytes a = make_type1_archive({{"BG\\A.BMP", pattern_bytes(3, 1)},
                                        {"BG/B.BMP", pattern_bytes(4, 2)}});
    cases.push_back({.label = "BothSeparatorsEverywhere",
                     .archive = a,
                     .args = {"A.PAK", "out\\"},
                     .dirs = {"out/BG"},
                     .report = head("A.PAK", a.size(), 2) +
                               "0001 : BG\\A.BMP     00000028-0000002B (3) .\n"
                               "0002 : BG/B.BMP     0000002B-0000002F (4) .\n"
                               "\ncomplete.\n",
                     .files = {{"out/BG/A.BMP", slice(a, 40, 3)},
                               {"out/BG/B.BMP", slice(a, 43, 4)}}});
  }
  {
    // No Windows program has its wildcards expanded, and these expand none:
    // the pattern is the name of an archive that is not there.
    const Bytes a = make_type1_archive({{"A.BIN", pattern_bytes(3, 1)}});
    cases.push_back({.label = "WildcardIsNoArchive",
                     .archive = a,
                     .archive_name = "GAME0.PAK",
                     .args = {"GAME*.PAK", "glob\\"},
                     .dirs = {"glob"},
                     .report = kBanner + "error: can't open GAME*.PAK\n",
                     .status = 2});
  }
  // The whole list of altered names is a unit test of the output path.
  cases.push_back(refused_second("DeviceNameStopsRun", "nul.txt"));
  cases.push_back(refused_second("DeviceInDirectoryStopsRun", "AUX\\A"));
  cases.push_back(refused_second("TrailingDotStopsRun", "A."));
  cases.push_back(refused_second("TrailingBlankStopsRun", "A "));
  {
    // The listing refuses what Windows refuses, and names "BG\A.BMP" and
    // "BG/B.BMP" need the one directory BG.
    const Bytes a = make_type1_archive({{"BG\\A.BMP", pattern_bytes(3, 1)},
                                        {"BG/B.BMP", pattern_bytes(4, 2)},
                                        {"nul.txt", pattern_bytes(5, 3)}});
    cases.push_back({.label = "ListRefusesDeviceName",
                     .archive = a,
                     .args = {"--list", "A.PAK"},
                     .report = head("A.PAK", a.size(), 3) +
                               "0001 : BG\\A.BMP     00000038-0000003B (3)\n"
                               "0002 : BG/B.BMP     0000003B-0000003F (4)\n"
                               "0003 : nul.txt      0000003F-00000044 (5) "
                               "would stop with error: can't write nul.txt\n"
                               "\nsubdirectory: BG\n"
                               "\nlisted; nothing was written.\n"});
  }
  {
    // The file system ignores case, so a.pak is the archive.
    const Bytes a = make_type1_archive({{"a.pak", pattern_bytes(3, 1)}});
    cases.push_back({.label = "ArchiveInOtherCaseRefused",
                     .archive = a,
                     .args = {"A.PAK", ".\\"},
                     .report = head("A.PAK", a.size(), 1) +
                               "0001 : a.pak        00000018-0000001B (3) "
                               "error: can't write a.pak\n",
                     .status = 2});
  }
  {
    // Omega and Cyrillic lie outside the ANSI code page; a blank needs
    // quoting on the command line.
    const std::string archive = "\xCE\xA9\xC3\xA9.PAK";     // Omega, e acute
    const std::string dest = "\xD0\xB2\xD1\x8B\xD1\x85 d";  // Cyrillic
    const Bytes a = make_type1_archive({{"A.BIN", pattern_bytes(3, 1)}});
    cases.push_back({.label = "UnicodeArchiveAndDestination",
                     .archive = a,
                     .archive_name = archive,
                     .args = {archive, dest + "\\"},
                     .dirs = {dest},
                     .report = head("?\xE9.PAK", a.size(), 1) +
                               "0001 : A.BIN        00000018-0000001B (3) .\n"
                               "\ncomplete.\n",
                     .files = {{dest + "/A.BIN", slice(a, 24, 3)}}});
    cases.push_back({.label = "UnicodeArchiveMissing",
                     .archive = a,
                     .args = {"\xE2\x82\xAC\xCE\xA9.PAK"},  // euro, Omega
                     .report = kBanner + "error: can't open \x80?.PAK\n",
                     .status = 2});
  }
  return cases;
}

class Trncut1WindowsGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Trncut1WindowsGolden, Report) {
  testing_support::check_golden(TRNCUT1_PATH, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, Trncut1WindowsGolden,
                         ::testing::ValuesIn(windows_cases()),
                         [](const auto& test) { return test.param.label; });

// Starts TRNCUT1 with no arguments (the usage line, status 2) through
// CreateProcessW with `flags`, inheriting the test's standard handles or
// not, and waits up to a minute. Returns the wait's outcome, the exit code
// in `*code`.
DWORD start_and_wait(DWORD flags, bool inherit, DWORD* code) {
  std::wstring command_line = L"TRNCUT1";
  const std::wstring program = fs::absolute(TRNCUT1_PATH).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                        inherit, flags, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW fails with error " << ::GetLastError();
    return WAIT_FAILED;
  }
  ::CloseHandle(process.hThread);
  const DWORD waited = ::WaitForSingleObject(process.hProcess, 60000);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 255);
  ::GetExitCodeProcess(process.hProcess, code);
  ::CloseHandle(process.hProcess);
  return waited;
}

// Started as a script or CI starts it, with the standard handles it
// inherits (under wine in CI: no console of its own), a run ends at once
// after its report: nothing unattended waits for a key.
TEST(Trncut1Windows, UnattendedRunEndsWithoutWaiting) {
  DWORD code = 0;
  EXPECT_EQ(start_and_wait(0, true, &code), WAIT_OBJECT_0)
      << "still running after a minute";
  EXPECT_EQ(code, 2u);  // the usage line
}

// Started by another program with a console of its own that has no window
// (a front end, Task Scheduler): the program is alone on that console, and
// its standard handles are the console's, yet no one can see it or press a
// key, so it must not wait.
TEST(Trncut1Windows, RunWithHiddenConsoleEndsWithoutWaiting) {
  DWORD code = 0;
  EXPECT_EQ(start_and_wait(CREATE_NO_WINDOW, false, &code), WAIT_OBJECT_0)
      << "still running after a minute";
  EXPECT_EQ(code, 2u);
}

}  // namespace
}  // namespace type1
