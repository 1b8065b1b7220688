// Unpacks the .deb and the .tar.gz that CPack made into scratch roots, checks
// what they install, and runs the installed programs on archives built here.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/golden.h"
#include "testing/scratch.h"
#include "type1/trncut1_profile.h"
#include "type2/trncut2_profile.h"

namespace {

using testing_support::Bytes;
using testing_support::concat;
using testing_support::GoldenCase;
using testing_support::pattern_bytes;
using testing_support::report_head;
using testing_support::ScratchDir;
using testing_support::slice;

struct Package {
  std::string label;
  std::string unpacker;           // the program that unpacks it
  std::vector<std::string> args;  // its arguments, before the root
  std::string prefix;             // where the package puts bin/ and share/
};

void PrintTo(const Package& p, std::ostream* os) { *os << p.label; }

std::vector<Package> packages() {
  return {{"Deb", DPKG_DEB, {"-x", DIVIDER_DEB}, "usr"},
          {"TarGz", TAR, {"-xzf", DIVIDER_TGZ, "-C"}, DIVIDER_TGZ_TOP}};
}

// A Type1 archive whose names fill the 8-byte field and hold a backslash,
// with a last entry that reaches past the end.
GoldenCase type1_case() {
  const Bytes data = pattern_bytes(70045, 11);
  const Bytes archive = concat(
      concat(concat(testing_support::type1_header(3),
                    testing_support::type1_record("OPEN.BMP", 70000, 56)),
             concat(testing_support::type1_record("BG\\S.PCX", 5, 70056),
                    testing_support::type1_record("TAIL.BIN", 100, 70061))),
      data);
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
  const Bytes archive = testing_support::make_type2_archive(
      {pattern_bytes(300, 12), {}, pattern_bytes(40000, 13)});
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

class PackageTest : public ::testing::TestWithParam<Package> {
 protected:
  void SetUp() override {
    std::vector<std::string> args = GetParam().args;
    args.push_back(root_.path().string());
    const auto unpacked =
        testing_support::run_program(GetParam().unpacker, args, root_.path());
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
  std::vector<std::string> expected = {p + "bin/TRNCUT1",
                                       p + "bin/TRNCUT2",
                                       p + "share/man/man1/TRNCUT1.1.gz",
                                       p + "share/man/man1/TRNCUT2.1.gz",
                                       doc + "changelog.gz",
                                       doc + "copyright"};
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
  testing_support::check_golden(installed("bin/TRNCUT1"), type1_case());
  testing_support::check_golden(installed("bin/TRNCUT2"), type2_case());
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageTest, ::testing::ValuesIn(packages()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
