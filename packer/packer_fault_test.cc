// Runs the real TRNPACK1 where writing the new archive fails (a full disk
// midway, a file size limit, a read-only directory) or a replacement cannot
// be read, and where links stand at the new archive's path. Each case checks
// the report and status, that no temporary file is left, and that the
// original and any file at the new archive's path are unchanged.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/private_mounts.h"
#include "testing/scratch.h"

namespace packer {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::pattern_bytes;
using testing_support::read_file;

// FIRST (10 bytes at 56), BIG (100000 bytes at 66) and LAST (5 bytes).
const Bytes kFirst = pattern_bytes(10, 1);
const Bytes kArchive =
    testing_support::make_type1_archive({{"FIRST", kFirst},
                                         {"BIG", pattern_bytes(100000, 2)},
                                         {"LAST", pattern_bytes(5, 3)}});
const Bytes kOld = {'O', 'L', 'D'};
// Up to the count line, after which a refused run says why.
const std::string kHead = [] {
  std::string text = testing_support::report_head(
      "VANTORIA Type1 File Packer\n", "A.PAK", kArchive.size(), 3);
  text.pop_back();
  return text;
}();
const std::string kFirstLine = "0001 : FIRST        00000038-00000042 (10) ";
const std::string kBigLine = "0002 : BIG          00000042-000186E2 (100000) ";

class PackerFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::write_file(scratch_ / "A.PAK", kArchive);
    fs::create_directory(scratch_ / "out");
  }

  void TearDown() override {
    EXPECT_EQ(read_file(scratch_ / "A.PAK"), kArchive);
  }

  std::string mount_tmpfs(const std::string& dir, const std::string& options) {
    return mounts_.mount(scratch_ / dir, options);
  }

  testing_support::ProgramResult run(
      const std::vector<std::string>& args,
      const std::function<void()>& in_child = {}) {
    return testing_support::run_program(TRNPACK1_PATH, args, scratch_.path(),
                                        in_child);
  }

  // Every regular file under the scratch directory but the archive.
  std::map<std::string, Bytes> files_left() const {
    return testing_support::files_except(scratch_.path(), "A.PAK");
  }

  testing_support::ScratchDir scratch_;
  testing_support::TmpfsMounts mounts_;  // after scratch_: goes first
};

TEST_F(PackerFaultTest, DiskFillingMidwayLeavesTheOldFile) {
  const std::string why = mount_tmpfs("mnt", "size=64k");
  if (!why.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
  testing_support::write_file(scratch_ / "mnt/NEW.PAK", kOld);
  const auto r = run({"A.PAK", "out/", "mnt/NEW.PAK"});
  EXPECT_EQ(r.out, kHead + "\n" + kFirstLine + ".\n" + kBigLine +
                       "error: can't write mnt/NEW.PAK\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_left(),
            (std::map<std::string, Bytes>{{"mnt/NEW.PAK", kOld}}));
}

TEST_F(PackerFaultTest, SizeLimitStopsAnInPlaceRebuild) {
  testing_support::write_file(scratch_ / "out/FIRST", kOld);
  const auto r = run({"A.PAK", "out/", "A.PAK"}, [] {
    const struct rlimit limit = {40000, 40000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(r.out, kHead + "\n0001 : FIRST        00000038-0000003B (3) +\n" +
                       "0002 : BIG          0000003C-000186DC (100000) "
                       "error: can't write A.PAK\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{{"out/FIRST", kOld}}));
}

TEST_F(PackerFaultTest, ReadOnlyDirectoryStopsBeforeAnyListing) {
  const std::string why = mount_tmpfs("ro", "size=64k");
  if (!why.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
  testing_support::write_file(scratch_ / "ro/NEW.PAK", kOld);
  ASSERT_EQ(::mount(nullptr, (scratch_ / "ro").c_str(), nullptr,
                    MS_REMOUNT | MS_RDONLY, nullptr),
            0);
  const auto r = run({"A.PAK", "out/", "ro/NEW.PAK"});
  EXPECT_EQ(r.out, kHead + "error: can't write ro/NEW.PAK\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{{"ro/NEW.PAK", kOld}}));
}

TEST_F(PackerFaultTest, SourceThatCannotBeReadStopsBeforeWriting) {
  // A link to itself cannot be opened, even by root; a pipe is not a
  // regular file, and must not make the run wait for a writer.
  fs::create_symlink("BIG", scratch_ / "out/BIG");
  ASSERT_EQ(::mkfifo((scratch_ / "out/LAST").c_str(), 0666), 0);
  const auto r = run({"A.PAK", "out/", "A.PAK"});
  EXPECT_EQ(r.out, kHead + "error: can't read out/BIG for BIG\n");
  EXPECT_EQ(r.status, 2);
  fs::remove(scratch_ / "out/BIG");
  const auto pipe = run({"A.PAK", "out/", "A.PAK"});
  EXPECT_EQ(pipe.out,
            kHead + "error: out/LAST for LAST is not a regular file\n");
  EXPECT_EQ(pipe.status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{}));
}

TEST_F(PackerFaultTest, LinksAtTheNewPathAreReplacedNotFollowed) {
  // A hard link to the original keeps the old bytes; a symbolic link at the
  // new archive's path is replaced by the archive, and its target stays.
  fs::create_hard_link(scratch_ / "A.PAK", scratch_ / "HARD.PAK");
  testing_support::write_file(scratch_ / "TARGET", kOld);
  fs::create_symlink("TARGET", scratch_ / "SOFT.PAK");
  testing_support::write_file(scratch_ / "out/FIRST", kOld);
  ASSERT_EQ(run({"A.PAK", "out/", "SOFT.PAK"}).status, 0);
  EXPECT_FALSE(fs::is_symlink(scratch_ / "SOFT.PAK"));
  EXPECT_EQ(read_file(scratch_ / "TARGET"), kOld);
  ASSERT_EQ(run({"A.PAK", "out/", "HARD.PAK"}).status, 0);
  EXPECT_EQ(read_file(scratch_ / "HARD.PAK"), read_file(scratch_ / "SOFT.PAK"));
  EXPECT_NE(read_file(scratch_ / "HARD.PAK"), kArchive);
}

}  // namespace
}  // namespace packer
