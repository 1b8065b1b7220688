// Runs the real TRNCUT1 with --make-dirs and --keep where the file system
// is not what a golden case can lay out: links in the destination, a
// directory its user cannot write, and a file that appears while the entry
// is being written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "divider/extract.h"
#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/scratch.h"
#include "type1/trncut1_fault_fixture.h"

namespace type1 {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::slice;

// BG\S\A.B, 5 bytes at 24: its directories are the ones made.
const Bytes kNested =
    testing_support::make_type1_archive({{"BG\\S\\A.B", pattern_bytes(5, 1)}});
const std::string kNestedLine = "0001 : BG\\S\\A.B     00000018-0000001D (5) ";

class OptionFaultTest : public testing_support::ArchiveFaultTest {
 protected:
  OptionFaultTest() : ArchiveFaultTest(TRNCUT1_PATH, kNested) {}
};

// A link where a directory would be is never followed, wherever it leads
// (out of the destination, nowhere, back inside): nothing is made or
// written through it, and the entry's line says why the run stops.
TEST_F(OptionFaultTest, MakeDirsFollowsNoLink) {
  for (const char* target : {"../elsewhere", "../nowhere", "."}) {
    SCOPED_TRACE(target);
    fs::remove_all(scratch_ / "out");
    fs::remove_all(scratch_ / "elsewhere");
    fs::create_directories(scratch_ / "out");
    fs::create_directories(scratch_ / "elsewhere");
    fs::create_directory_symlink(target, scratch_ / "out/BG");
    const auto r = run({"--make-dirs", "A.PAK", "out/"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, head("A.PAK", kNested.size(), 1) + kNestedLine +
                         "error: can't write BG\\S\\A.B\n"
                         "error: out/BG is a link, which is not followed\n");
    EXPECT_TRUE(fs::is_empty(scratch_ / "elsewhere"));
    EXPECT_FALSE(fs::exists(scratch_ / "nowhere"));
    EXPECT_TRUE(fs::is_symlink(scratch_ / "out/BG"));
    EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{}));
  }
}

// As an ordinary user: a destination that takes no new directory stops the
// run with the system's reason; one that does gets them all.
TEST_F(OptionFaultTest, MakeDirsAsAnOrdinaryUser) {
  const std::string no_nobody = prepare_runs_as_nobody();
  if (!no_nobody.empty()) GTEST_SKIP() << no_nobody;
  const auto as_user = become_nobody;
  fs::permissions(scratch_.path(), fs::perms::owner_all |
                                       fs::perms::group_exec |
                                       fs::perms::others_exec);
  if (run({}, as_user).status != 2) {
    GTEST_SKIP() << "the program cannot be run as another user here";
  }
  fs::create_directory(scratch_ / "out");
  ASSERT_EQ(::chown((scratch_ / "out").c_str(), 65534, 65534), 0);
  fs::permissions(scratch_ / "out",
                  fs::perms::owner_read | fs::perms::owner_exec |
                      fs::perms::others_read | fs::perms::others_exec);
  const auto refused = run({"--make-dirs", "A.PAK", "out/"}, as_user);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, head("A.PAK", kNested.size(), 1) + kNestedLine +
                             "error: can't write BG\\S\\A.B\n"
                             "error: mkdir: Permission denied\n");
  EXPECT_TRUE(fs::is_empty(scratch_ / "out"));

  fs::permissions(scratch_ / "out", fs::perms::owner_all);
  const auto made = run({"--make-dirs", "A.PAK", "out/"}, as_user);
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.out, head("A.PAK", kNested.size(), 1) +
                          "subdirectory made: out/BG\n"
                          "subdirectory made: out/BG/S\n" +
                          kNestedLine + ".\n\ncomplete.\n");
  EXPECT_EQ(
      files_left(),
      (std::map<std::string, Bytes>{{"out/BG/S/A.B", slice(kNested, 24, 5)}}));
}

// A file that appears at an entry's name while the entry is being written,
// as another program or an editor saving makes it, is never replaced: the
// run stops at that entry, removes what it wrote and leaves the newcomer
// as it is. The report goes to a pipe of 4 KiB that nobody reads, so that
// the run waits inside BIG's marks while the file is made.
TEST(KeepRaceTest, KeepNeverReplacesAFileThatAppearsMeanwhile) {
  constexpr std::size_t kPipe = 4096;
  constexpr std::size_t kBigMarks = 200;
  constexpr std::size_t kBigSize = kBigMarks * divider::COPY_CHUNK_SIZE + 1;
  // Small entries before BIG bring the report to a little short of the
  // pipe's size, so that BIG's marks cannot all fit.
  std::vector<testing_support::NamedEntry> entries;
  std::string before_big;
  for (uint32_t count = 0;; ++count) {
    entries.clear();
    for (uint32_t i = 0; i < count; ++i) {
      entries.push_back({"E" + std::to_string(i), pattern_bytes(1, i)});
    }
    entries.push_back({"BIG", pattern_bytes(kBigSize, 1)});
    const Bytes archive = testing_support::make_type1_archive(entries);
    const testing_support::ModelIndex index =
        testing_support::model_type1_index(archive);
    std::string text = head("A.PAK", archive.size(), count + 1);
    for (std::size_t i = 0; i <= count; ++i) {
      text +=
          testing_support::listing(index.entries[i], static_cast<int>(i) + 1);
      if (i < count) text += ".\n";
    }
    if (text.size() > kPipe - kBigMarks / 2) break;
    before_big = text;
  }
  entries.erase(entries.end() - 2);  // the count that went too far
  const Bytes archive = testing_support::make_type1_archive(entries);
  testing_support::ScratchDir scratch;
  testing_support::write_file(scratch / "A.PAK", archive);
  fs::create_directory(scratch / "out");

  const testing_support::StalledRun stalled =
      testing_support::start_with_stalled_report(
          TRNCUT1_PATH, {"--keep", "A.PAK", "out/"}, scratch.path());
  ASSERT_GE(stalled.pid, 0);
  const auto in_big = [&] {
    int queued = 0;
    return ::ioctl(stalled.report, FIONREAD, &queued) == 0 &&
           static_cast<std::size_t>(queued) > before_big.size();
  };
  for (int waited = 0; !in_big() && waited < 1000; ++waited) ::usleep(10000);
  ASSERT_TRUE(in_big());
  ASSERT_EQ(testing_support::hidden_outputs(scratch / "out").size(), 1u);
  const Bytes edit = {'e', 'd', 'i', 't'};
  testing_support::write_file(scratch / "out/BIG", edit);

  std::string out;
  char block[4096];
  for (ssize_t n; (n = ::read(stalled.report, block, sizeof block)) > 0;) {
    out.append(block, static_cast<std::size_t>(n));
  }
  ::close(stalled.report);
  int status = 0;
  ASSERT_EQ(::waitpid(stalled.pid, &status, 0), stalled.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  ASSERT_EQ(out.substr(0, before_big.size()), before_big);
  EXPECT_TRUE(out.ends_with(std::string(kBigMarks, '.') +
                            "error: can't write BIG\n"
                            "error: rename: File exists\n"
                            "error: what was written of BIG is removed\n"))
      << out.substr(before_big.size());
  EXPECT_EQ(read_file(scratch / "out/BIG"), edit);
  EXPECT_TRUE(testing_support::hidden_outputs(scratch / "out").empty());
}

}  // namespace
}  // namespace type1
