// Unpacks the .deb and the .tar.gz that CPack made into scratch roots, checks
// what they install, and runs the installed programs on archives built here.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/golden.h"
#include "testing/scratch.h"
#include "type1/trncut1_profile.h"
#include "type1/trnpack1_profile.h"
#include "type2/trncut2_profile.h"
#include "type2/trnpack2_profile.h"

namespace {

using testing_support::Bytes;
using testing_support::concat;
using testing_support::GoldenCase;
using testing_support::pattern_bytes;
using testing_support::report_head;
using testing_support::ScratchDir;
using testing_support::slice;

// One packaging format under test. The label becomes part of the test's name, where googletest
// takes only letters, digits and underscores, hence "TarGz" with no dot.
struct Package {
  std::string label;
  std::string unpacker;           // the program that unpacks it
  std::vector<std::string> args;  // its arguments, before the root
  std::string prefix;             // where the package puts bin/ and share/
};

void PrintTo(const Package& p, std::ostream* os) { *os << p.label; }

// The scratch root is appended after these arguments, so each list must end where its tool expects
// a directory: dpkg-deb's -x takes it after the package, tar takes it after -C.
std::vector<Package> packages() {
  return {{"Deb", DPKG_DEB, {"-x", DIVIDER_DEB}, "usr"},
          {"TarGz", TAR, {"-xzf", DIVIDER_TGZ, "-C"}, DIVIDER_TGZ_TOP}};
}

// A Type1 archive whose names fill the 8-byte field and hold a backslash,
// with a last entry that reaches past the end.
GoldenCase type1_case() {
  // The data is 70000 + 5 + 40 bytes. With 56 bytes of header and records before it the archive is
  // 70101 bytes long, while TAIL.BIN claims 70061 to 70161, so 40 of its 100 bytes are there.
  const Bytes data = pattern_bytes(70045, 11);
  const Bytes archive = concat(
      concat(concat(testing_support::type1_header(3),
                    testing_support::type1_record("OPEN.BMP", 70000, 56)),
             concat(testing_support::type1_record("BG\\S.PCX", 5, 70056),
                    testing_support::type1_record("TAIL.BIN", 100, 70061))),
      data);
  // The report shows ranges as the records claim them, so TAIL.BIN ends at 00011211 (70161), past
  // the file's end, while its expected file has just the 40 bytes present. The backslash stays in
  // the listing but separates directories in the output path. One cut-short entry is enough for
  // status 1, though the run still ends with "complete.".
  return {.label = "Type1",
          .archive = archive,
          .archive_name = "GAME.PAK",
          .args = {"GAME.PAK", "out/"},
          .dirs = {"out/BG"},
          .report =
              report_head(type1::TRNCUT1_PROFILE.banner, "GAME.PAK", 70101, 3) +
              "0001 : OPEN.BMP     00000038-000111A8 (70000) ...\n"
              "0002 : BG\\S.PCX     000111A8-000111AD (5) .\n"
              "0003 : TAIL.BIN     000111AD-00011211 (100) "
              "error: TAIL.BIN is cut short (40 of 100 bytes)\n"
              "\ncomplete.\n",
          .status = 1,
          .files = {{"out/OPEN.BMP", slice(archive, 56, 70000)},
                    {"out/BG/S.PCX", slice(archive, 70056, 5)},
                    {"out/TAIL.BIN", slice(archive, 70061, 40)}}};
}

// A Type2 archive with an empty entry, divided into the current directory.
GoldenCase type2_case() {
  // The table takes 7 bytes, so the entries start at 7, 307 and 307, and the length is 7 + 300 + 0
  // + 40000 = 40307. The last two share a start because SE01 is empty.
  const Bytes archive = testing_support::make_type2_archive(
      {pattern_bytes(300, 12), {}, pattern_bytes(40000, 13)});
  // The empty entry still gets a progress mark and a file of no bytes.
  return {.label = "Type2",
          .archive = archive,
          .archive_name = "VOICE.DAT",
          .args = {"VOICE.DAT"},
          .report = report_head(type2::TRNCUT2_PROFILE.banner, "VOICE.DAT",
                                40307, 3) +
                    "0001 : SE00         00000007-00000133 (300) .\n"
                    "0002 : SE01         00000133-00000133 (0) .\n"
                    "0003 : SE02         00000133-00009D73 (40000) ..\n"
                    "\ncomplete.\n",
          .files = {{"SE00", slice(archive, 7, 300)},
                    {"SE01", {}},
                    {"SE02", slice(archive, 307, 40000)}}};
}

// The Type1 case's archive packed again with OPEN.BMP replaced: the other
// entries are kept, TAIL.BIN with the 40 bytes the archive holds.
GoldenCase type1_pack_case() {
  // Starting from the divider's case keeps both tests on the same archive bytes; every field that
  // differs for the packer has to be set again below.
  GoldenCase c = type1_case();
  const Bytes open = pattern_bytes(3, 14);
  // Offsets are laid out afresh: 56 + 3 = 59, 59 + 5 = 64, and 64 + 40 = 104, the new length.
  // TAIL.BIN's record now says 40, not 100, so the new archive is no longer cut short. The kept 45
  // bytes are one slice because BG\S.PCX and the rest of TAIL.BIN are adjacent in the old archive.
  const Bytes packed =
      concat(concat(concat(testing_support::type1_header(3),
                           testing_support::type1_record("OPEN.BMP", 3, 56)),
                    concat(testing_support::type1_record("BG\\S.PCX", 5, 59),
                           testing_support::type1_record("TAIL.BIN", 40, 64))),
             concat(open, slice(c.archive, 70056, 45)));
  c.label = "Type1Pack";
  c.args = {"GAME.PAK", "out/", "NEW.PAK"};
  c.inputs = {{"out/OPEN.BMP", open}};
  // "+" marks an entry taken from a file, "." one kept from the archive.
  c.report = std::string(type1::TRNPACK1_PROFILE.banner) +
             "filename: GAME.PAK\nfile_size: 70101 bytes\nfile_count: 3\n\n"
             "0001 : OPEN.BMP     00000038-0000003B (3) +\n"
             "0002 : BG\\S.PCX     0000003B-00000040 (5) .\n"
             "0003 : TAIL.BIN     00000040-00000068 (40) . cut short (40 of "
             "100 bytes)\n"
             "\nnew_filename: NEW.PAK\nnew_file_size: 104 bytes\n\ncomplete.\n";
  // The copied case has status 1; the packer reports the cut-short entry yet succeeds.
  c.status = 0;
  c.files = {{"out/OPEN.BMP", open}, {"NEW.PAK", packed}};
  return c;
}

// The Type2 case's archive packed again with SE01 filled.
GoldenCase type2_pack_case() {
  // The status is left as the divider's case has it, since neither run meets a damaged entry.
  GoldenCase c = type2_case();
  const Bytes se01 = pattern_bytes(7, 15);
  c.label = "Type2Pack";
  c.args = {"VOICE.DAT", "./", "NEW.DAT"};
  c.inputs = {{"SE01", se01}};
  // Filling SE01 with 7 bytes moves SE02 from 307 to 314 (0000013A) and the length from 40307 to
  // 40314; SE00 stays where it was.
  c.report = std::string(type2::TRNPACK2_PROFILE.banner) +
             "filename: VOICE.DAT\nfile_size: 40307 bytes\nfile_count: 3\n\n"
             "0001 : SE00         00000007-00000133 (300) .\n"
             "0002 : SE01         00000133-0000013A (7) +\n"
             "0003 : SE02         0000013A-00009D7A (40000) .\n"
             "\nnew_filename: NEW.DAT\nnew_file_size: 40314 bytes\n"
             "\ncomplete.\n";
  c.files = {{"SE01", se01},
             {"NEW.DAT", testing_support::make_type2_archive(
                             {slice(c.archive, 7, 300), se01,
                              slice(c.archive, 307, 40000)})}};
  return c;
}

// Unpacks the package into a new scratch root for each test, so no test sees files another one
// left.
class PackageTest : public ::testing::TestWithParam<Package> {
 protected:
  void SetUp() override {
    // The parameter is const and shared between tests, so the root is added to a copy.
    std::vector<std::string> args = GetParam().args;
    args.push_back(root_.path().string());
    const auto unpacked =
        testing_support::run_program(GetParam().unpacker, args, root_.path());
    // A fatal failure here makes googletest skip the test body, so a package that was not built
    // gives this message and not a string of missing files.
    ASSERT_EQ(unpacked.status, 0)
        << GetParam().unpacker << " failed; was the package made (cpack)?\n"
        << unpacked.out << unpacked.err;
  }

  std::string installed(const std::string& path) const {
    return (root_ / GetParam().prefix / path).string();
  }

  ScratchDir root_;
};

TEST_P(PackageTest, InstallsProgramsManualPagesAndDocuments) {
  const std::string p = GetParam().prefix + "/";
  const std::string doc = p + "share/doc/" + DIVIDER_PACKAGE_NAME + "/";
  std::vector<std::string> expected = {doc + "changelog.gz", doc + "copyright"};
  // The build passes the program names as one string separated by spaces; each name must bring
  // both a binary and a compressed page in section 1.
  std::istringstream programs(PACKAGED_PROGRAMS);
  for (std::string program; programs >> program;) {
    expected.push_back(p + "bin/" + program);
    expected.push_back(p + "share/man/man1/" + program + ".1.gz");
  }
  // Vectors compare element by element, so the order counts as well as the contents.
  std::sort(expected.begin(), expected.end());
  // A statically linked build adds a lintian override; nothing else may
  // come along.
  std::vector<std::string> files = testing_support::list_files(root_.path());
  std::erase_if(files, [&](const std::string& f) {
    return f == p + "share/lintian/overrides/" + DIVIDER_PACKAGE_NAME;
  });
  EXPECT_EQ(files, expected);
}

TEST_P(PackageTest, InstalledProgramsDivideArchives) {
  // The expected banners come from the profiles compiled into this test, so a package left from a
  // build with other banners fails here.
  testing_support::check_golden(installed("bin/TRNCUT1"), type1_case());
  testing_support::check_golden(installed("bin/TRNCUT2"), type2_case());
}

TEST_P(PackageTest, InstalledPackersRebuildArchives) {
  testing_support::check_golden(installed("bin/TRNPACK1"), type1_pack_case());
  testing_support::check_golden(installed("bin/TRNPACK2"), type2_pack_case());
}

// Every program says the version the .deb carries in its control file.
TEST_P(PackageTest, ProgramsShowThePackagesVersion) {
  ScratchDir scratch;
  // The version is read from the .deb for the TarGz parameter too, so both packages have to agree
  // on it.
  const auto field = testing_support::run_program(
      DPKG_DEB, {"-f", DIVIDER_DEB, "Version"}, scratch.path());
  ASSERT_EQ(field.status, 0) << field.err;
  // With an empty field the expected line would end after the package name, and the mismatch would
  // point at the programs instead of the control file.
  ASSERT_FALSE(field.out.empty());
  for (const char* program : {"TRNCUT1", "TRNCUT2", "TRNPACK1", "TRNPACK2"}) {
    const auto shown =
        testing_support::run_program(installed(std::string("bin/") + program),
                                     {"--version"}, scratch.path());
    // dpkg-deb ends the value with a newline, which serves as the end of the expected line, so
    // none is added.
    EXPECT_EQ(shown.out, std::string(program) + " (" DIVIDER_PACKAGE_NAME ") " +
                             field.out);
    EXPECT_EQ(shown.status, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageTest, ::testing::ValuesIn(packages()),
                         [](const auto& test) { return test.param.label; });

}  // namespace
