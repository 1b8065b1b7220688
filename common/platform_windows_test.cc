// What the Windows build does that the POSIX build does not. The tests run
// in the ANSI code page 1252, where the bytes B9, B2 and B3 are the
// superscript digits and E9 and C9 are the letters e and E with an acute;
// entry names are read as code page 932 all the same.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <winioctl.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/output_path.h"
#include "common/platform.h"
#include "common/reparse_point.h"
#include "common/wide_text.h"
#include "testing/archive_builder.h"
#include "testing/read_only_windows.h"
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

// Whatever the ANSI code page (these tests run in 1252), a name is read as
// code page 932: a 5C trail byte is no separator, and a name that is no
// code page 932 text is refused.
TEST(WindowsOutputPath, ReadsNameAsCodePage932) {
  EXPECT_EQ(compose_output_path(std::string("out/"), "\x83\x5C.BIN"),
            "out/\xE3\x82\xBD.BIN");
  EXPECT_EQ(compose_output_path(std::string("out/"), "\xE9T\xC9.BIN"),
            "out/\xE9\xA4\xA4\xEF\xBE\x89.BIN");
  EXPECT_EQ(compose_output_path(std::string("out/"), "\x83\x5C\\..\\A"),
            std::nullopt);
  EXPECT_EQ(compose_output_path(std::string("out/"), "\xE9.BIN"), std::nullopt);
}

// A path whose full path is past the short limit reaches the system in its
// long form, made absolute and normalised first, as the system would have
// read it; a short one goes as it is. No limit of 255 or 260 is left.
TEST(WindowsLongPath, FullPathInLongForm) {
  EXPECT_EQ(wide_path("out/A.BIN"), L"out/A.BIN");
  const std::string deep(300, 'd');
  const std::wstring wide_deep(300, L'd');
  EXPECT_EQ(wide_path("C:/" + deep + "/./x/../A.BIN"),
            L"\\\\?\\C:\\" + wide_deep + L"\\A.BIN");
  EXPECT_EQ(wide_path("//server/share/" + deep + "/A.BIN"),
            L"\\\\?\\UNC\\server\\share\\" + wide_deep + L"\\A.BIN");
  // Relative: from the current directory.
  const std::wstring here = fs::current_path().wstring();
  EXPECT_EQ(wide_path(deep + "\\A.BIN"),
            L"\\\\?\\" + here + (here.back() == L'\\' ? L"" : L"\\") +
                wide_deep + L"\\A.BIN");
  const std::string verbatim = "\\\\?\\C:\\" + deep + "\\A.BIN";
  EXPECT_EQ(wide_path(verbatim), wide_text(verbatim));
  // Past the system's longest path.
  EXPECT_FALSE(exceeds_path_limit("C:\\" + std::string(30000, 'd')));
  EXPECT_TRUE(exceeds_path_limit("C:\\" + std::string(33000, 'd')));
}

// Files far past MAX_PATH are made, found, renamed and removed, by paths
// that hold "/" and "." for the long form to normalise.
TEST(WindowsLongPath, FilesPastMaxPath) {
  testing_support::ScratchDir scratch;
  const std::string dir =
      testing_support::make_deep_directory(scratch.path(), 400);
  const std::string base = scratch.path().string() + "\\" + dir;
  testing_support::write_file(scratch / "ARC.PAK", {1, 2, 3});
  const std::optional<File> archive =
      open_archive((scratch / "ARC.PAK").string());
  ASSERT_TRUE(archive);
  std::string temp;
  std::optional<File> made =
      create_temporary_beside(base + "/N.PAK", ".T-", &temp, {});
  ASSERT_TRUE(made);
  ASSERT_TRUE(write_all(*made, std::vector<uint8_t>{7}));
  ASSERT_TRUE(close_file(*made));
  ASSERT_TRUE(rename_over(temp, base + "/N.PAK"));
  EXPECT_TRUE(path_exists(base + "/./N.PAK"));
  File source;
  EXPECT_EQ(open_source(base + "/N.PAK", *archive, &source),
            SourceOutcome::kOpened);
  EXPECT_EQ(measure_file(source), uint64_t{1});
  source = File();
  EXPECT_TRUE(remove_file(base + "/N.PAK"));
  EXPECT_FALSE(path_exists(base + "/N.PAK"));
}

struct AlteredCase {
  const char* label;
  const char* prefix;
  const char* name;
  bool refused;
};

// The rules themselves are in name_rules_test.cc; these show that output
// paths are split and judged by them, components glued to the prefix too.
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
        AlteredCase{"Wildcard", "out/", "A*.BIN", true},
        // No name has a superscript: B9 is a katakana in code page 932.
        // The prefix may end in one.
        AlteredCase{"ComSuperscript1", "out/COM\xC2\xB9", ".X", true},
        AlteredCase{"DeviceLast", "out/", "BG\\CON", true},
        AlteredCase{"DeviceFirst", "out/", "NUL\\A.BIN", true},
        AlteredCase{"DeviceAfterSlash", "out/", "BG/AUX.X", true},
        AlteredCase{"TrailingDot", "out/", "A.", true},
        AlteredCase{"DirectoryTrailingDot", "out/", "BG.\\A", true},
        AlteredCase{"DirectoryTrailingBlank", "out/", "BG \\A", true},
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
        AlteredCase{"ComKatakana", "out/", "COM\xB9", false},
        AlteredCase{"ComSuperscriptAndMore", "out/COM\xC2\xB9", "X", false},
        AlteredCase{"Subdirectory", "out/", "BG\\A.BMP", false},
        AlteredCase{"DevicePrefixDirectory", "NUL/", "A", false},
        AlteredCase{"PrefixEndsInDot", "out.", "A", false}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(WindowsReportText, ShowsArgumentInAnsiCodePage) {
  // Omega is not in code page 1252; e with an acute is.
  const StringConsole file;
  EXPECT_EQ(shown_word("\xCE\xA9\xC3\xA9.PAK", file), "?\xE9.PAK");
  EXPECT_EQ(shown_word("A.PAK", file), "A.PAK");
}

// A console shows names in the ANSI code page: 9B there is a printable
// character, while 81 (which Windows reads as U+0081) is a C1 control.
TEST(WindowsMaskedControls, JudgesCharactersOfTheAnsiCodePage) {
  EXPECT_EQ(masked_controls("\x1B[2J\r\x7F"), "?[2J??");
  EXPECT_EQ(masked_controls("\x9B\xE9\x81"), "\x9B\xE9?");
  EXPECT_EQ(shown_entry_name("A\nB", StringConsole(true)), "A?B");
  EXPECT_EQ(shown_entry_name("A\nB", StringConsole()), "A\nB");
  EXPECT_EQ(shown_word("\x1B]0;X\x07.PAK", StringConsole(true)), "?]0;X?.PAK");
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
    Output out;
    EXPECT_EQ(create_output(spelling, *archive, &out),
              CreateOutcome::kIsArchive)
        << spelling;
    EXPECT_FALSE(out.file.is_open());
  }
  Output out;
  EXPECT_EQ(create_output(dir + "\\OTHER", *archive, &out),
            CreateOutcome::kCreated);
  out.file = File();
  fs::remove(out.temporary);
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
  Output out;
  const CreateOutcome outcome = create_output(dir + "/log", *archive, &out);
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(report);
  EXPECT_EQ(outcome, CreateOutcome::kIsReport);
  EXPECT_FALSE(out.file.is_open());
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

using testing_support::is_read_only;
using testing_support::set_read_only;

// A scratch directory with an archive open in it, as a run holds it, for
// create_output to be tried on what lies beside it.
class OutputBeside : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::write_file(scratch_ / "ARC.PAK",
                                testing_support::pattern_bytes(10, 1));
    archive_ = open_archive((scratch_ / "ARC.PAK").string());
    ASSERT_TRUE(archive_);
  }

  // create_output on `path`; once created, the file gets kFresh and is
  // finished, or removed again (kFailed) when it cannot be put at `path`.
  CreateOutcome write_output(const fs::path& path) {
    Output out;
    CreateOutcome outcome = create_output(path.string(), *archive_, &out);
    if (outcome == CreateOutcome::kCreated) {
      EXPECT_TRUE(write_all(out.file, kFresh));
      if (!finish_output(out)) {
        out.file = File();
        if (!out.temporary.empty()) fs::remove(out.temporary);
        outcome = CreateOutcome::kFailed;
      }
    }
    EXPECT_FALSE(out.file.is_open());
    return outcome;
  }

  const testing_support::Bytes kFresh = {7, 8, 9};
  const testing_support::Bytes kOld = testing_support::pattern_bytes(5000, 2);
  testing_support::ScratchDir scratch_;
  std::optional<File> archive_;
};

template <typename Case>
class OutputCaseTest : public OutputBeside,
                       public ::testing::WithParamInterface<Case> {};

struct EarlierOutputCase {
  const char* label;
  bool read_only;
  bool hard_linked;  // another name, LINK, for the same file
};

using WindowsEarlierOutput = OutputCaseTest<EarlierOutputCase>;

// An earlier output is removed and made anew, not truncated where it stands
// nor refused for being read-only: another hard link keeps its bytes and its
// attribute, and the new file is an ordinary one.
TEST_P(WindowsEarlierOutput, IsReplacedByNewFile) {
  const EarlierOutputCase& c = GetParam();
  const fs::path old = scratch_ / "OLD";
  const fs::path link = scratch_ / "LINK";
  testing_support::write_file(old, kOld);
  if (c.hard_linked) fs::create_hard_link(old, link);
  if (c.read_only) {
    ASSERT_TRUE(set_read_only(old, true));
  }

  EXPECT_EQ(write_output(old), CreateOutcome::kCreated);
  EXPECT_EQ(testing_support::read_file(old), kFresh);
  EXPECT_FALSE(is_read_only(old));
  if (c.hard_linked) {
    EXPECT_EQ(testing_support::read_file(link), kOld);
    EXPECT_EQ(is_read_only(link), c.read_only);
  }
  // Read-only files would outlast the scratch directory.
  for (const fs::path& left : {old, link}) {
    if (is_read_only(left)) set_read_only(left, false);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WindowsEarlierOutput,
    ::testing::Values(EarlierOutputCase{"Writable", false, false},
                      EarlierOutputCase{"ReadOnly", true, false},
                      EarlierOutputCase{"HardLinked", false, true},
                      EarlierOutputCase{"ReadOnlyHardLinked", true, true}),
    [](const auto& test) { return std::string(test.param.label); });

// Makes `link` a junction to the directory `target`, as mklink /J does.
// Returns false, with the error in `why`, where the file system cannot.
bool make_junction(const fs::path& link, const fs::path& target,
                   std::string* why) {
  fs::create_directory(link);
  const HANDLE dir = ::CreateFileW(
      link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) {
    *why = "cannot open the junction's directory, error " +
           std::to_string(::GetLastError());
    return false;
  }
  // A mount point's reparse data: the target as the system names it, then
  // as it is shown, each ending in a 0.
  const std::wstring print = fs::absolute(target).wstring();
  const std::wstring substitute = L"\\??\\" + print;
  const std::size_t names = (substitute.size() + print.size() + 2) * 2;
  std::vector<uint8_t> data(16 + names);
  const auto put16 = [&](std::size_t at, std::size_t v) {
    data[at] = static_cast<uint8_t>(v);
    data[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(0, IO_REPARSE_TAG_MOUNT_POINT & 0xFFFF);
  put16(2, IO_REPARSE_TAG_MOUNT_POINT >> 16);
  put16(4, data.size() - 8);
  put16(10, substitute.size() * 2);
  put16(12, (substitute.size() + 1) * 2);
  put16(14, print.size() * 2);
  std::memcpy(&data[16], substitute.c_str(), (substitute.size() + 1) * 2);
  std::memcpy(&data[16 + (substitute.size() + 1) * 2], print.c_str(),
              (print.size() + 1) * 2);
  DWORD returned = 0;
  const bool made = ::DeviceIoControl(dir, FSCTL_SET_REPARSE_POINT, data.data(),
                                      static_cast<DWORD>(data.size()), nullptr,
                                      0, &returned, nullptr);
  if (!made) {
    *why = "FSCTL_SET_REPARSE_POINT fails with error " +
           std::to_string(::GetLastError());
  }
  ::CloseHandle(dir);
  return made;
}

bool make_symbolic_link(const fs::path& link, const fs::path& target,
                        DWORD flags, std::string* why) {
  if (!::CreateSymbolicLinkW(
          link.c_str(), target.c_str(),
          flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    *why = "CreateSymbolicLinkW fails with error " +
           std::to_string(::GetLastError()) +
           " (no privilege or developer mode)";
    return false;
  }
  return true;
}

struct PlantedCase {
  const char* label;
  // Plants a link at `at` leading to `target` (or a directory); false, with
  // the reason in `why`, where this system cannot make one.
  bool (*plant)(const fs::path& at, const fs::path& target, std::string* why);
  const char* target;  // in the scratch directory
};

using WindowsPlantedInTheWay = OutputCaseTest<PlantedCase>;

// A symbolic link or junction planted where an output belongs is refused
// and left as it is: followed, it would have the output written, or a file
// truncated, outside the destination. A directory there is no file either.
TEST_P(WindowsPlantedInTheWay, IsRefusedAndLeftAsItWas) {
  const PlantedCase& c = GetParam();
  const testing_support::Bytes precious = testing_support::pattern_bytes(20, 9);
  testing_support::write_file(scratch_ / "victim", precious);
  fs::create_directory(scratch_ / "elsewhere");
  fs::create_directory(scratch_ / "out");
  const fs::path at = scratch_ / "out/FIRST";
  std::string why;
  if (!c.plant(at, scratch_ / c.target, &why)) GTEST_SKIP() << why;
  const DWORD planted = ::GetFileAttributesW(at.c_str());
  if (planted == INVALID_FILE_ATTRIBUTES ||
      !(planted & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    // Wine 8 answers CreateSymbolicLinkW with success and makes nothing.
    GTEST_SKIP() << "CreateSymbolicLinkW reports success, but no reparse "
                    "point is there (attributes 0x"
                 << std::hex << planted << ")";
  }

  EXPECT_EQ(write_output(at), CreateOutcome::kFailed);
  EXPECT_EQ(testing_support::read_file(scratch_ / "victim"), precious);
  EXPECT_FALSE(fs::exists(scratch_ / "created"));
  EXPECT_TRUE(fs::is_empty(scratch_ / "elsewhere"));
  EXPECT_EQ(::GetFileAttributesW(at.c_str()), planted);
}

INSTANTIATE_TEST_SUITE_P(
    Planted, WindowsPlantedInTheWay,
    ::testing::Values(
        PlantedCase{
            "LinkToFile",
            [](const fs::path& at, const fs::path& target, std::string* why) {
              return make_symbolic_link(at, target, 0, why);
            },
            "victim"},
        PlantedCase{
            "DanglingLink",
            [](const fs::path& at, const fs::path& target, std::string* why) {
              return make_symbolic_link(at, target, 0, why);
            },
            "created"},
        PlantedCase{
            "LinkToDirectory",
            [](const fs::path& at, const fs::path& target, std::string* why) {
              return make_symbolic_link(at, target,
                                        SYMBOLIC_LINK_FLAG_DIRECTORY, why);
            },
            "elsewhere"},
        PlantedCase{"Junction", make_junction, "elsewhere"},
        PlantedCase{"Directory",
                    [](const fs::path& at, const fs::path&, std::string*) {
                      return fs::create_directory(at);
                    },
                    "elsewhere"}),
    [](const auto& test) { return std::string(test.param.label); });

// An entry named like the short name of another file in the destination
// (LONGFI~1.BIN for LongFileName.bin) would reach that file: it is refused,
// not put in that file's place.
TEST_F(OutputBeside, ShortNameOfAnotherFileIsRefused) {
  const fs::path long_name = scratch_ / "LongFileName.binary";
  testing_support::write_file(long_name, kOld);
  wchar_t short_path[MAX_PATH];
  const DWORD length =
      ::GetShortPathNameW(long_name.c_str(), short_path, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  const fs::path alias(short_path);
  if (alias.filename() == long_name.filename()) {
    GTEST_SKIP() << "this volume gives files no short names";
  }

  EXPECT_EQ(write_output(alias), CreateOutcome::kFailed) << alias;
  EXPECT_EQ(testing_support::read_file(long_name), kOld);
}

struct HeldOutputCase {
  const char* label;
  DWORD access;      // what the program holding the earlier output does with it
  DWORD share;       // and what it lets others do
  bool hard_linked;  // another name, LINK, for the same file
  // Whether the earlier output is written: replaced, or emptied in place;
  // "maybe" where only POSIX deletion, which wine lacks, lets it be.
  enum { kNo, kYes, kMaybe } written;
};

using WindowsHeldOutput = OutputCaseTest<HeldOutputCase>;

// An earlier output another program holds open (an editor, a viewer): one
// that lets others write it is replaced, or where its name cannot be moved
// meanwhile emptied in place; one that does not is refused and keeps its bytes.
// A file of more than one link is never emptied in place, as its other names
// would hold the new bytes: it is replaced or refused. A program that only
// looks at its attributes (Explorer, an indexer) would keep a name deleted
// without POSIX semantics until it lets go: the output must not be lost then,
// nor the new one left unmade. Nothing else is left behind.
TEST_P(WindowsHeldOutput, IsWrittenWhereTheHolderAllows) {
  const HeldOutputCase& c = GetParam();
  const fs::path old = scratch_ / "OLD";
  const fs::path link = scratch_ / "LINK";
  testing_support::write_file(old, kOld);
  if (c.hard_linked) fs::create_hard_link(old, link);
  const HANDLE holder =
      ::CreateFileW(old.c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const CreateOutcome outcome = write_output(old);
  ::CloseHandle(holder);
  const bool written = outcome == CreateOutcome::kCreated;
  if (c.written != HeldOutputCase::kMaybe) {
    EXPECT_EQ(written, c.written == HeldOutputCase::kYes);
  }
  if (!written) {
    EXPECT_EQ(outcome, CreateOutcome::kFailed);
  }
  EXPECT_EQ(testing_support::read_file(old), written ? kFresh : kOld);
  std::vector<std::string> left = {"ARC.PAK", "OLD"};
  if (c.hard_linked) {
    EXPECT_EQ(testing_support::read_file(link), kOld);
    left = {"ARC.PAK", "LINK", "OLD"};
  }
  EXPECT_EQ(testing_support::list_files(scratch_.path()), left);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, WindowsHeldOutput,
    ::testing::Values(
        HeldOutputCase{"SharesReading", GENERIC_READ, FILE_SHARE_READ, false,
                       HeldOutputCase::kNo},
        HeldOutputCase{"SharesWriting", GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, false,
                       HeldOutputCase::kYes},
        HeldOutputCase{"SharesDeletion", GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       false, HeldOutputCase::kYes},
        HeldOutputCase{"LooksAtAttributes", FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       false, HeldOutputCase::kYes},
        // What the C runtime's fopen and .NET's FileShare.ReadWrite share.
        HeldOutputCase{"LinkedSharesWriting", GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, true,
                       HeldOutputCase::kNo},
        HeldOutputCase{"LinkedSharesDeletion", GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       true, HeldOutputCase::kMaybe},
        HeldOutputCase{"LinkedLooksAtAttributes", FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       true, HeldOutputCase::kMaybe}),
    [](const auto& test) { return std::string(test.param.label); });

// Which reparse points stand for another file, which neither a divider
// writes through nor a packer reads through, and which are files of their
// own, whose bytes opening them gives. Wine makes no reparse points of
// these kinds, so the rule is tested on its own.
TEST(WindowsReparsePoint, OnlyLinksStandForOtherFiles) {
  EXPECT_FALSE(is_link(FILE_ATTRIBUTE_ARCHIVE, 0));
  EXPECT_TRUE(is_link(FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK));
  EXPECT_TRUE(is_link(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY,
                      IO_REPARSE_TAG_MOUNT_POINT));
  // OneDrive's and other sync clients' placeholders, a deduplicated file.
  constexpr DWORD kRecallOnDataAccess = 0x400000;
  for (const DWORD tag : std::vector<DWORD>{0x9000001A, 0x9000101A, 0x9000F01A,
                                            IO_REPARSE_TAG_DEDUP}) {
    EXPECT_FALSE(
        is_link(FILE_ATTRIBUTE_REPARSE_POINT | kRecallOnDataAccess, tag))
        << std::hex << tag;
  }
}

TEST(WindowsOpenArchive, RefusesDevices) {
  EXPECT_FALSE(open_archive("NUL"));
  EXPECT_FALSE(open_archive("CON"));
}

}  // namespace
}  // namespace common
