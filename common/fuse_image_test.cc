// The programs on the file systems users divide onto from USB sticks and
// Windows partitions, as images mounted through their FUSE drivers: FAT
// through fusefat gives each spelling of one file its own inode number, so
// that only what the names open tells that they are one file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/fuse_images.h"
#include "testing/scratch.h"
#include "type1/trncut1_test_report.h"

namespace type1 {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::FuseDriver;
using testing_support::make_type1_archive;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::write_file;

const std::string kPackBanner = "VANTORIA Type1 File Packer\n";

class FuseImageTest : public ::testing::TestWithParam<FuseDriver> {
 protected:
  void SetUp() override {
    const std::string why =
        image_.mount(GetParam(), scratch_ / "image", scratch_ / "mnt");
    if (!why.empty()) GTEST_SKIP() << why;
    dir_ = scratch_ / "mnt";
  }

  testing_support::ScratchDir scratch_;
  testing_support::FuseImage image_;
  fs::path dir_;
};

// The archive, the report's file and any file the command line names are
// never replaced by an entry of the same name in another case.
TEST_P(FuseImageTest, DividerKeepsWhatItWasGivenThroughAnyCase) {
  const Bytes self = make_type1_archive(
      {{"ONE", pattern_bytes(3, 1)}, {"self.pak", pattern_bytes(20, 2)}});
  write_file(dir_ / "SELF.PAK", self);
  auto r = run_program(TRNCUT1_PATH, {"SELF.PAK"}, dir_);
  EXPECT_EQ(r.out, head("SELF.PAK", self.size(), 2) +
                       "0001 : ONE          00000028-0000002B (3) .\n"
                       "0002 : self.pak     0000002B-0000003F (20) "
                       "error: can't write self.pak\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(read_file(dir_ / "SELF.PAK"), self);

  // TRNCUT1 DATA.PAK se.pak out/: SE.PAK, named on the command line in
  // another case, is not an output's to replace.
  const Bytes other = pattern_bytes(30, 9);
  write_file(dir_ / "SE.PAK", other);
  const Bytes data = make_type1_archive({{"Se.Pak", pattern_bytes(4, 3)}});
  write_file(dir_ / "DATA.PAK", data);
  r = run_program(TRNCUT1_PATH, {"DATA.PAK", "se.pak", "out/"}, dir_);
  EXPECT_EQ(r.out, head("DATA.PAK", data.size(), 1) +
                       "0001 : Se.Pak       00000018-0000001C (4) "
                       "error: can't write Se.Pak\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(read_file(dir_ / "SE.PAK"), other);

  // The report sent into the destination under another case.
  const Bytes two = make_type1_archive({{"A.BIN", pattern_bytes(5, 4)}});
  write_file(dir_ / "TWO.PAK", two);
  fs::create_directory(dir_ / "out");
  r = run_program(
      "/bin/sh",
      {"-c", "exec \"$0\" \"$@\" > out/a.bin", TRNCUT1_PATH, "TWO.PAK", "out/"},
      dir_);
  EXPECT_EQ(r.status, 2);
  // Read through the spelling it was written by: the driver caches each
  // spelling of a file apart.
  const Bytes report = read_file(dir_ / "out/a.bin");
  EXPECT_EQ(std::string(report.begin(), report.end()),
            head("TWO.PAK", two.size(), 1) +
                "0001 : A.BIN        00000018-0000001D (5) "
                "error: can't write A.BIN\n");
}

// Two entries whose names differ in case become one file, which stands for
// the last of them: the other keeps its own bytes from the archive, and the
// archive, rebuilt in place where the file system has neither permissions
// nor growth by truncation, comes back byte for byte. An entry named like
// the archive in another case is kept, never taken from the archive itself.
TEST_P(FuseImageTest, PackerTakesEachFileForOneEntryOnly) {
  const Bytes pair = make_type1_archive(
      {{"A.BIN", pattern_bytes(16, 1)}, {"a.bin", pattern_bytes(8, 2)}});
  write_file(dir_ / "PAIR.PAK", pair);
  fs::create_directory(dir_ / "out");
  // One file is left for the two: the second entry's line says so.
  auto r = run_program(TRNCUT1_PATH, {"PAIR.PAK", "out/"}, dir_);
  EXPECT_EQ(r.out, head("PAIR.PAK", pair.size(), 2) +
                       "0001 : A.BIN        00000028-00000038 (16) .\n"
                       "0002 : a.bin        00000038-00000040 (8) "
                       "replaces the file of 0001 .\n"
                       "\ncomplete.\n");
  ASSERT_EQ(r.status, 0) << r.out;
  r = run_program(TRNPACK1_PATH, {"PAIR.PAK", "out/", "PAIR.PAK"}, dir_);
  EXPECT_EQ(r.out, kPackBanner +
                       "filename: PAIR.PAK\n"
                       "file_size: 64 bytes\n"
                       "file_count: 2\n"
                       "\n"
                       "0001 : A.BIN        00000028-00000038 (16) .\n"
                       "0002 : a.bin        00000038-00000040 (8) +\n"
                       "\n"
                       "new_filename: PAIR.PAK\n"
                       "new_file_size: 64 bytes\n"
                       "\n"
                       "complete.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir_ / "PAIR.PAK"), pair);

  const Bytes self = make_type1_archive(
      {{"s.pak", pattern_bytes(5, 3)}, {"B", pattern_bytes(3, 4)}});
  write_file(dir_ / "S.PAK", self);
  write_file(dir_ / "B", pattern_bytes(2, 5));
  r = run_program(TRNPACK1_PATH, {"S.PAK", "", "NEW.PAK"}, dir_);
  EXPECT_EQ(r.out, kPackBanner +
                       "filename: S.PAK\n"
                       "file_size: 48 bytes\n"
                       "file_count: 2\n"
                       "\n"
                       "0001 : s.pak        00000028-0000002D (5) . kept: "
                       "s.pak is the archive itself\n"
                       "0002 : B            0000002D-0000002F (2) +\n"
                       "\n"
                       "new_filename: NEW.PAK\n"
                       "new_file_size: 47 bytes\n"
                       "\n"
                       "complete.\n");
  EXPECT_EQ(r.status, 0);
}

// The drivers that ignore case.
std::vector<FuseDriver> folding_drivers() {
  std::vector<FuseDriver> drivers;
  for (const FuseDriver& driver : testing_support::fuse_drivers()) {
    if (driver.ignores_case) drivers.push_back(driver);
  }
  return drivers;
}

INSTANTIATE_TEST_SUITE_P(Drivers, FuseImageTest,
                         ::testing::ValuesIn(folding_drivers()),
                         [](const auto& test) { return test.param.label; });

}  // namespace
}  // namespace type1
