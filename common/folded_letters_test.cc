// The letters of code page 932 that FAT, exFAT and NTFS fold beyond ASCII
// (full-width Latin, Greek, Cyrillic, Roman numerals), on images mounted
// through their FUSE drivers and on directories that tell case apart (the
// scratch directory, a tmpfs, NTFS through ntfs-3g as it is): where case is
// ignored no entry replaces the archive, another archive or the report, and
// each merge is told; where it is not, nothing is merged.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/fuse_images.h"
#include "testing/private_mounts.h"
#include "testing/scratch.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::FuseDriver;
using testing_support::make_type1_archive;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::write_file;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Where the files go: an image through a driver, a tmpfs, or the scratch
// directory itself.
struct Place {
  std::string label;
  std::optional<FuseDriver> driver;
  bool tmpfs = false;
  bool ignores_case = false;
  // Names beyond ASCII can be made there (fusefat makes none).
  bool wide_names = true;
};

void PrintTo(const Place& place, std::ostream* os) { *os << place.label; }

std::vector<Place> places() {
  std::vector<Place> all;
  for (const FuseDriver& driver : testing_support::fuse_drivers()) {
    all.push_back({driver.label, driver, false, driver.ignores_case,
                   driver.mount[0] != "fusefat"});
  }
  all.push_back({"Tmpfs", std::nullopt, true, false, true});
  all.push_back({"ScratchDirectory", std::nullopt, false, false, true});
  return all;
}

// A pair of names a case apart: as code page 932 bytes in an archive, and as
// the UTF-8 the divider names its file.
struct Letter {
  std::string stored;
  std::string name;
};

// Capital and small: full-width A, Greek Alpha, Cyrillic A, Roman numeral
// one.
const std::vector<std::pair<Letter, Letter>> kPairs = {
    {{"\x82\x60", "\xEF\xBC\xA1"}, {"\x82\x81", "\xEF\xBD\x81"}},
    {{"\x83\x9F", "\xCE\x91"}, {"\x83\xBF", "\xCE\xB1"}},
    {{"\x84\x40", "\xD0\x90"}, {"\x84\x70", "\xD0\xB0"}},
    {{"\x87\x54", "\xE2\x85\xA0"}, {"\xFA\x40", "\xE2\x85\xB0"}},
};

constexpr char kNoWideNames[] = "fusefat makes no file whose name is not ASCII";

class FoldedLetterTest : public ::testing::TestWithParam<Place> {
 protected:
  void SetUp() override {
    const Place& place = GetParam();
    dir_ = scratch_.path();
    if (place.driver) {
      const std::string why =
          image_.mount(*place.driver, scratch_ / "image", scratch_ / "mnt");
      if (!why.empty()) GTEST_SKIP() << why;
      dir_ = scratch_ / "mnt";
    } else if (place.tmpfs) {
      const std::string why = mounts_.mount_tmpfs(scratch_ / "tmp", "size=4m");
      if (!why.empty()) GTEST_SKIP() << why;
      dir_ = scratch_ / "tmp";
    } else {
      write_file(dir_ / "a", {});
      if (fs::exists(dir_ / "A")) {
        GTEST_SKIP() << "the scratch directory ignores case";
      }
      fs::remove(dir_ / "a");
    }
  }

  // The names the directory `sub` of the place lists.
  std::vector<std::string> listed(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / sub)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::ScratchDir scratch_;
  testing_support::FuseImage image_;
  testing_support::ScratchMounts mounts_;
  fs::path dir_;
};

// Ａ.PAK holding ａ.PAK, divided where it lies; and an entry а.PAK divided
// beside А.PAK, another archive of the command line.
TEST_P(FoldedLetterTest, DivisionNeverReplacesAnArchiveInAnotherCase) {
  if (!GetParam().wide_names) GTEST_SKIP() << kNoWideNames;
  const bool folds = GetParam().ignores_case;
  const auto& [wide_a, wide_small_a] = kPairs[0];
  const Bytes self = make_type1_archive(
      {{"ONE", pattern_bytes(3, 1)},
       {wide_small_a.stored + ".PAK", pattern_bytes(20, 2)}});
  const std::string self_name = wide_a.name + ".PAK";
  write_file(dir_ / self_name, self);
  auto r = run_program(TRNCUT1_PATH, {"--list", self_name}, dir_);
  EXPECT_EQ(contains(r.out, "would stop with error: can't write " +
                                wide_small_a.name + ".PAK"),
            folds)
      << r.out;
  r = run_program(TRNCUT1_PATH, {self_name}, dir_);
  const std::string refused =
      "error: can't write " + wide_small_a.name + ".PAK";
  if (folds) {
    EXPECT_TRUE(contains(r.out, refused)) << r.out;
    EXPECT_EQ(r.status, 2) << r.out;
  } else {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir_ / (wide_small_a.name + ".PAK")),
              pattern_bytes(20, 2));
  }
  EXPECT_EQ(read_file(dir_ / self_name), self);

  const auto& [cyrillic_a, cyrillic_small_a] = kPairs[2];
  const Bytes other = pattern_bytes(30, 9);
  write_file(dir_ / (cyrillic_a.name + ".PAK"), other);
  const Bytes data = make_type1_archive(
      {{cyrillic_small_a.stored + ".PAK", pattern_bytes(4, 3)}});
  write_file(dir_ / "DATA.PAK", data);
  r = run_program(TRNCUT1_PATH, {"DATA.PAK", cyrillic_a.name + ".PAK", "extra"},
                  dir_);
  if (folds) {
    EXPECT_TRUE(
        contains(r.out, "error: can't write " + cyrillic_small_a.name + ".PAK"))
        << r.out;
    EXPECT_EQ(r.status, 2) << r.out;
  } else {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir_ / (cyrillic_small_a.name + ".PAK")),
              pattern_bytes(4, 3));
  }
  EXPECT_EQ(read_file(dir_ / (cyrillic_a.name + ".PAK")), other);
}

// The report sent to out/Ａ.TXT is no replacement for the entry ａ.TXT.
TEST_P(FoldedLetterTest, PackerNeverTakesTheReportInAnotherCase) {
  if (!GetParam().wide_names) GTEST_SKIP() << kNoWideNames;
  const auto& [wide_a, wide_small_a] = kPairs[0];
  const Bytes original =
      make_type1_archive({{wide_small_a.stored + ".TXT", pattern_bytes(6, 1)},
                          {"B", pattern_bytes(3, 2)}});
  write_file(dir_ / "R.PAK", original);
  fs::create_directory(dir_ / "out");
  write_file(dir_ / "out/B", pattern_bytes(5, 3));
  const auto r =
      run_program("/bin/sh",
                  {"-c", "exec \"$0\" R.PAK out/ R2.PAK > \"out/$1\"",
                   TRNPACK1_PATH, wide_a.name + ".TXT"},
                  dir_);
  const Bytes report = read_file(dir_ / "out" / (wide_a.name + ".TXT"));
  const std::string text(report.begin(), report.end());
  if (GetParam().ignores_case) {
    EXPECT_NE(r.status, 0) << text;
    EXPECT_TRUE(contains(text, "error:")) << text;
    EXPECT_FALSE(fs::exists(dir_ / "R2.PAK"));
  } else {
    // Nothing is at out/ａ.TXT: the entry is kept.
    EXPECT_EQ(r.status, 0) << text;
    EXPECT_EQ(
        read_file(dir_ / "R2.PAK"),
        make_type1_archive({{wide_small_a.stored + ".TXT", pattern_bytes(6, 1)},
                            {"B", pattern_bytes(5, 3)}}));
  }
}

// Each pair's second entry replaces the first's file where case is
// ignored, and its line says so, as the listing's does; elsewhere each
// entry has a file of its own.
TEST_P(FoldedLetterTest, DivisionAndListingTellEveryMergeAlike) {
  if (!GetParam().wide_names) GTEST_SKIP() << kNoWideNames;
  const bool folds = GetParam().ignores_case;
  std::vector<testing_support::NamedEntry> entries;
  uint32_t seed = 0;
  for (const auto& [capital, small] : kPairs) {
    entries.push_back({capital.stored, pattern_bytes(4, ++seed)});
    entries.push_back({small.stored, pattern_bytes(6, ++seed)});
  }
  write_file(dir_ / "M.PAK", make_type1_archive(entries));
  fs::create_directory(dir_ / "out");
  const auto list = run_program(TRNCUT1_PATH, {"--list", "M.PAK"}, dir_);
  const auto cut = run_program(TRNCUT1_PATH, {"M.PAK", "out/"}, dir_);
  EXPECT_EQ(cut.status, 0) << cut.out;
  for (std::size_t k = 0; k < kPairs.size(); ++k) {
    const std::string first = "000" + std::to_string(2 * k + 1);
    EXPECT_TRUE(contains(list.out, "would replace the file of " + first +
                                       " where case is ignored\n"))
        << list.out;
    const std::string told = "replaces the file of " + first + " .\n";
    const auto& [capital, small] = kPairs[k];
    if (folds) {
      EXPECT_TRUE(contains(cut.out, told)) << cut.out;
      // Through the later entry's spelling: a driver that numbers each
      // spelling apart caches what each showed.
      EXPECT_EQ(read_file(dir_ / "out" / small.name), entries[2 * k + 1].data);
    } else {
      EXPECT_FALSE(contains(cut.out, told)) << cut.out;
      EXPECT_EQ(read_file(dir_ / "out" / capital.name), entries[2 * k].data);
      EXPECT_EQ(read_file(dir_ / "out" / small.name), entries[2 * k + 1].data);
    }
  }
  EXPECT_EQ(listed("out").size(), folds ? kPairs.size() : 2 * kPairs.size());
}

// A rebuild named in another case of the archive replaces the archive under
// the name the directory lists, and every spelling then reads the new one.
TEST_P(FoldedLetterTest, RebuildInAnotherCaseReplacesTheListedName) {
  const bool folds = GetParam().ignores_case;
  std::vector<std::pair<std::string, std::string>> names = {{"R.PAK", "r.pak"}};
  if (GetParam().wide_names) {
    for (const auto& [capital, small] : kPairs) {
      names.push_back({capital.name + ".PAK", small.name + ".pak"});
    }
  }
  for (const auto& [archive, rebuilt] : names) {
    const Bytes original = make_type1_archive({{"A.BIN", pattern_bytes(8, 1)}});
    write_file(dir_ / archive, original);
    fs::create_directories(dir_ / "o");
    write_file(dir_ / "o/A.BIN", pattern_bytes(12, 2));
    const std::vector<std::string> before = listed();
    const auto r = run_program(TRNPACK1_PATH, {archive, "o/", rebuilt}, dir_);
    ASSERT_EQ(r.status, 0) << r.out;
    // The new archive holds the edit where its entry starts. Where case
    // is ignored it is read through the listed spelling at once; another
    // spelling the packer looked up may show the old size for as long as
    // the system keeps what a lookup found (a second).
    const Bytes packed = read_file(dir_ / (folds ? archive : rebuilt));
    const Bytes edit = pattern_bytes(12, 2);
    ASSERT_GE(packed.size(), 0x18 + edit.size()) << rebuilt;
    EXPECT_TRUE(std::equal(edit.begin(), edit.end(), packed.begin() + 0x18))
        << rebuilt;
    if (folds) {
      EXPECT_EQ(listed(), before) << rebuilt;
    } else {
      EXPECT_EQ(read_file(dir_ / archive), original) << archive;
      fs::remove(dir_ / rebuilt);
    }
    fs::remove(dir_ / archive);
  }
}

// A name that opens a file while its directory cannot be read (for the user
// nobody: a directory others may write and search but not list) beside
// another spelling of it: which file it is cannot be told, so it is taken
// for the archive. The division and the listing refuse it, and the packer
// keeps the entry and says why; the file is left as it was.
TEST(UnknownSpelling, IsTakenForTheArchive) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as nobody";
  testing_support::ScratchDir scratch;
  constexpr unsigned kNobody = 65534;
  if (!testing_support::user_can_reach(kNobody, scratch.path().parent_path())) {
    GTEST_SKIP() << "the user nobody cannot reach the temporary directory";
  }
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_exec |
                                      fs::perms::others_exec);
  fs::create_directory(scratch / "bin");
  std::string why;
  const std::string divider = testing_support::copy_program_for_user(
      TRNCUT1_PATH, kNobody, scratch / "bin", why);
  const std::string packer = testing_support::copy_program_for_user(
      TRNPACK1_PATH, kNobody, scratch / "bin", why);
  if (divider.empty() || packer.empty()) GTEST_SKIP() << why;
  const fs::path dir = scratch / "d";
  fs::create_directory(dir);
  const Bytes self = make_type1_archive(
      {{"self.pak", pattern_bytes(5, 1)}, {"B", pattern_bytes(3, 2)}});
  write_file(dir / "SELF.PAK", self);
  const Bytes other = pattern_bytes(7, 3);
  write_file(dir / "self.pak", other);
  write_file(dir / "B", pattern_bytes(4, 4));
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_exec |
                                      fs::perms::others_exec);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::others_write |
                           fs::perms::others_exec);
  const auto as_nobody = [] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
  };
  auto r = run_program(divider, {"--list", "SELF.PAK"}, dir, as_nobody);
  EXPECT_TRUE(
      contains(r.out, "(5) would stop with error: can't write self.pak"))
      << r.out;
  r = run_program(divider, {"SELF.PAK"}, dir, as_nobody);
  EXPECT_TRUE(contains(r.out, "(5) error: can't write self.pak")) << r.out;
  EXPECT_EQ(r.status, 2);
  r = run_program(packer, {"SELF.PAK", "", "NEW.PAK"}, dir, as_nobody);
  EXPECT_TRUE(contains(r.out,
                       "(5) . kept: can't tell which entry's file "
                       "self.pak is\n"))
      << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir / "NEW.PAK"),
            make_type1_archive({{"self.pak", pattern_bytes(5, 1)},
                                {"B", pattern_bytes(4, 4)}}));
  EXPECT_EQ(read_file(dir / "self.pak"), other);
  EXPECT_EQ(read_file(dir / "SELF.PAK"), self);
}

INSTANTIATE_TEST_SUITE_P(Places, FoldedLetterTest,
                         ::testing::ValuesIn(places()),
                         [](const auto& test) { return test.param.label; });

}  // namespace
