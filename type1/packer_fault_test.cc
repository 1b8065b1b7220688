// Runs the real TRNPACK1 where writing the new archive fails (a full disk
// midway, a file size limit, a read-only directory) or a replacement cannot
// be read or is the report's own file, where the run is interrupted, and
// where links stand at the new archive's path. Each case checks
// the report and status, that no temporary file is left, and that the
// original and any file at the new archive's path are unchanged.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/fault_fixture.h"
#include "testing/format_model.h"
#include "testing/scratch.h"

namespace type1 {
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
const std::string kHead = testing_support::report_head_to_count(
    "VANTORIA Type1 File Packer\n", "A.PAK", kArchive.size(), 3);
const std::string kFirstLine = "0001 : FIRST        00000038-00000042 (10) ";
const std::string kBigLine = "0002 : BIG          00000042-000186E2 (100000) ";

class PackerFaultTest : public testing_support::ArchiveFaultTest {
 protected:
  PackerFaultTest() : ArchiveFaultTest(TRNPACK1_PATH, kArchive) {}

  void SetUp() override {
    write_archive();
    fs::create_directory(scratch_ / "out");
  }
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

// Standard output sent into a replacement: the report would grow inside
// the entry while the packer reads it, so the run is refused before the
// new archive is begun, whether the report replaces the file or is
// appended to it.
TEST_F(PackerFaultTest, ReportSentIntoASourceIsRefused) {
  for (const int append : {0, O_APPEND}) {
    SCOPED_TRACE(append ? "appended" : "from its start");
    testing_support::write_file(scratch_ / "out/BIG", kOld);
    const std::string report = (scratch_ / "out/BIG").string();
    const auto r = run({"A.PAK", "out/", "NEW.PAK"}, [&report, append] {
      const int fd = ::open(report.c_str(),
                            O_WRONLY | (append ? O_APPEND : O_TRUNC), 0600);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
    });
    EXPECT_EQ(r.status, 2);
    const std::string text = (append ? "OLD" : "") + kHead +
                             "error: out/BIG for BIG is the file the report "
                             "goes to\n";
    EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{
                                {"out/BIG", Bytes(text.begin(), text.end())}}));
  }
}

// Standard output sent to the archive, which is also rebuilt in place: the
// report would be read as part of the archive (a Type2 archive's last entry
// runs to its end), so the run ends with status 2 before it writes anything.
TEST_F(PackerFaultTest, ReportSentIntoTheArchiveChangesNothing) {
  const std::string report = (scratch_ / "A.PAK").string();
  const auto r = run({"A.PAK", "out/", "A.PAK"}, [&report] {
    const int fd = ::open(report.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
  });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{}));
}

// An interrupt while the new archive is half made ends the program as the
// signal ends it, and leaves no temporary file. The report goes to a small
// pipe that nobody reads, so the run waits inside its listing, after the
// temporary file was made and before it could be renamed.
TEST_F(PackerFaultTest, InterruptLeavesNoTemporaryFile) {
  std::vector<testing_support::NamedEntry> entries;
  for (int i = 0; i < 255; ++i) {
    entries.push_back({"E" + std::to_string(i), pattern_bytes(4, i)});
  }
  const Bytes many = testing_support::make_type1_archive(entries);
  testing_support::write_file(scratch_ / "MANY.PAK", many);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    ::fcntl(report[1], F_SETPIPE_SZ, 4096);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
      if (::chdir(scratch_.path().c_str()) != 0 || ::dup2(report[1], 1) < 0) {
        ::_exit(126);
      }
      ::execl(TRNPACK1_PATH, "TRNPACK1", "MANY.PAK", "out/", "NEW.PAK",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(report[1]);
    auto temporary_files = [this] {
      std::vector<std::string> found;
      for (const auto& e : fs::directory_iterator(scratch_.path())) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("NEW.PAK.")) found.push_back(name);
      }
      return found;
    };
    for (int waited = 0; temporary_files().empty() && waited < 1000; ++waited) {
      ::usleep(10000);
    }
    ASSERT_EQ(temporary_files().size(), 1u);
    ASSERT_EQ(::kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(report[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(scratch_ / "NEW.PAK"));
    EXPECT_EQ(read_file(scratch_ / "MANY.PAK"), many);
  }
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
}  // namespace type1
