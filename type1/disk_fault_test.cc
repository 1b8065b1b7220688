// Runs the real TRNCUT1 against destinations that fail in ways root cannot
// override: a full device, a full disk, a file size limit, a read-only mount,
// a directory, a regular file, a link or a pipe in the way, earlier outputs
// made read-only, standard streams closed, a report that a pipe takes slowly
// or nobody takes, an interrupt in the middle of an entry. Each case checks
// the report, the exit status, every file left behind with its bytes, and the
// archive.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "divider/extract.h"
#include "testing/archive_builder.h"
#include "testing/fault_fixture.h"
#include "testing/format_model.h"
#include "testing/golden.h"
#include "testing/scratch.h"
#include "testing/syscall_trace.h"
#include "type1/trncut1_test_report.h"

namespace type1 {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::slice;

// FIRST (10 bytes at 56), BIG (100000 bytes at 66, three marks when whole)
// and LAST (5 bytes at 100066): a fault in BIG shows that FIRST stays whole
// and LAST is never attempted.
const Bytes kArchive =
    testing_support::make_type1_archive({{"FIRST", pattern_bytes(10, 1)},
                                         {"BIG", pattern_bytes(100000, 2)},
                                         {"LAST", pattern_bytes(5, 3)}});
const std::string kHead = head("A.PAK", kArchive.size(), 3);
const std::string kFirst = "0001 : FIRST        00000038-00000042 (10) ";
const std::string kBig = "0002 : BIG          00000042-000186E2 (100000) ";
const std::string kWholeReport = kHead + kFirst + ".\n" + kBig + "....\n" +
                                 "0003 : LAST         000186E2-000186E7 (5) "
                                 ".\n\ncomplete.\n";
const Bytes kFirstBytes = slice(kArchive, 56, 10);
const std::map<std::string, Bytes> kAllOut = {
    {"out/FIRST", kFirstBytes},
    {"out/BIG", slice(kArchive, 66, 100000)},
    {"out/LAST", slice(kArchive, 100066, 5)}};

// Everything `fd` gives until its end, then closes it.
std::string read_and_close(int fd) {
  std::string out;
  char block[4096];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

class DiskFaultTest : public testing_support::ArchiveFaultTest {
 protected:
  DiskFaultTest() : ArchiveFaultTest(TRNCUT1_PATH, kArchive) {}

  // Starts `TRNCUT1 A.PAK out/` in the scratch directory, its report on
  // `report`, every interrupt with its default action (as a shell's
  // foreground job has it) but `ignored`, when given, which it inherits
  // ignored (as nohup leaves SIGHUP), and no core dump. Returns the child,
  // or -1.
  pid_t start_division(int report, int ignored = 0) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
    if (ignored != 0) ::signal(ignored, SIG_IGN);
    const struct rlimit no_core = {0, 0};  // SIGQUIT would dump one
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (::chdir(scratch_.path().c_str()) != 0 || ::dup2(report, 1) < 0) {
      ::_exit(126);
    }
    ::execl(TRNCUT1_PATH, "TRNCUT1", "A.PAK", "out/",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
};

TEST_F(DiskFaultTest, FullDeviceStopsRunAndStays) {
  fs::create_directory(scratch_ / "dev");
  const std::string no_device =
      testing_support::make_full_device(scratch_ / "dev/full");
  if (!no_device.empty()) GTEST_SKIP() << no_device;
  archive_ = testing_support::make_type1_archive(
      {{"full", pattern_bytes(70000, 1)}, {"NEXT", pattern_bytes(1, 2)}});
  const auto r = run({"A.PAK", "dev/"});
  EXPECT_EQ(r.out, head("A.PAK", archive_.size(), 2) +
                       "0001 : full         00000028-00011198 (70000) "
                       "error: can't write full\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
  // Written to, never removed and made anew as a file (which root could do).
  EXPECT_TRUE(fs::is_character_file(scratch_ / "dev/full"));
  EXPECT_FALSE(fs::exists(scratch_ / "dev/NEXT"));
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{}));
}

TEST_F(DiskFaultTest, DiskFillingInsideEntryRemovesItsPart) {
  // 48 KiB: FIRST takes one block of it, BIG fills the rest in its second
  // 32 KiB block, which is written only in part.
  const std::string why = mount_tmpfs("mnt", "size=48k");
  if (!why.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
  struct statvfs st;
  ASSERT_EQ(::statvfs((scratch_ / "mnt").c_str(), &st), 0);
  const std::size_t free_bytes = st.f_bavail * st.f_bsize;
  const std::size_t fit = free_bytes - st.f_bsize;  // FIRST takes one block
  ASSERT_GT(fit, 32768u);
  ASSERT_LT(fit, 100000u);

  const auto r = run({"A.PAK", "mnt/"});
  EXPECT_EQ(r.out, kHead + kFirst + ".\n" + kBig +
                       std::string(fit / 32768, '.') +
                       "error: can't write BIG\n"
                       "error: what was written of BIG is removed\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
  // A part left under the entry's name would pass for it, and a packer
  // would take it as an edit.
  EXPECT_EQ(files_left(),
            (std::map<std::string, Bytes>{{"mnt/FIRST", kFirstBytes}}));
}

TEST_F(DiskFaultTest, FileSizeLimitStopsTheEntryAndRemovesItsPart) {
  // The limit falls inside BIG's second block: its write takes 7232 bytes
  // and then fails with EFBIG. The program ignores SIGXFSZ itself, so the
  // signal's default disposition (which would end it mid-line) gives the same
  // report as a caller that ignores it.
  fs::create_directory(scratch_ / "out");
  for (const auto disposition : {SIG_DFL, SIG_IGN}) {
    const auto limit_file_size = [disposition] {
      const struct rlimit limit = {40000, 40000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, disposition);
    };
    const auto r = run({"A.PAK", "out/"}, limit_file_size);
    EXPECT_EQ(r.out, kHead + kFirst + ".\n" + kBig +
                         ".error: can't write BIG\n"
                         "error: what was written of BIG is removed\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(files_left(),
              (std::map<std::string, Bytes>{{"out/FIRST", kFirstBytes}}));
  }
}

TEST_F(DiskFaultTest, ReadOnlyDestinationLeavesExistingFileAlone) {
  const std::string why = mount_tmpfs("ro", "size=64k");
  if (!why.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
  const Bytes old = pattern_bytes(20, 9);
  testing_support::write_file(scratch_ / "ro" / "FIRST", old);
  ASSERT_EQ(::mount(nullptr, (scratch_ / "ro").c_str(), nullptr,
                    MS_REMOUNT | MS_RDONLY, nullptr),
            0)
      << std::strerror(errno);

  const auto r = run({"A.PAK", "ro/"});
  EXPECT_EQ(r.out, kHead + kFirst + "error: can't write FIRST\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{{"ro/FIRST", old}}));
}

// Dividing again where the new files cannot be made beside the old ones: no
// inode free (a full inode table, an inode quota), or no room for both. Each
// old file must let go of its inode and its blocks before its replacement
// needs them, even while the old files are let go of in the background, or
// the rerun stops with the old file removed and nothing in its place.
struct ShortOfRoomCase {
  const char* label;
  const char* mount_options;
  std::size_t old_big_size;
};

void PrintTo(const ShortOfRoomCase& c, std::ostream* os) { *os << c.label; }

class RerunShortOfRoom : public DiskFaultTest,
                         public ::testing::WithParamInterface<ShortOfRoomCase> {
};

TEST_P(RerunShortOfRoom, ReplacesEveryFile) {
  const std::string why = mount_tmpfs("mnt", GetParam().mount_options);
  if (!why.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
  for (const char* name : {"FIRST", "LAST"}) {
    testing_support::write_file(scratch_ / "mnt" / name, pattern_bytes(20, 9));
  }
  testing_support::write_file(scratch_ / "mnt/BIG",
                              pattern_bytes(GetParam().old_big_size, 9));
  struct statvfs st;
  ASSERT_EQ(::statvfs((scratch_ / "mnt").c_str(), &st), 0);
  ASSERT_TRUE(st.f_favail == 0 || st.f_bavail * st.f_frsize < 100000);

  const auto r = run({"A.PAK", "mnt/"});
  EXPECT_EQ(r.out, kWholeReport);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{
                              {"mnt/FIRST", kFirstBytes},
                              {"mnt/BIG", slice(kArchive, 66, 100000)},
                              {"mnt/LAST", slice(kArchive, 100066, 5)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, RerunShortOfRoom,
    ::testing::Values(
        // The mount's root and the three outputs take all four inodes.
        ShortOfRoomCase{"NoFreeInode", "size=512k,nr_inodes=4", 20},
        // 64 pages: the old BIG takes 49 of them and the new one 25.
        ShortOfRoomCase{"NoRoomForBoth", "size=256k", 200000}),
    [](const auto& test) { return std::string(test.param.label); });

// An old output whose new file cannot be made for want of an inode, where
// its removal frees none (another program holds it open): the old file is
// set aside first and taken back, so that its name is never lost, and it
// takes the entry in place.
TEST_F(DiskFaultTest, OldOutputHeldElsewhereIsNotLostForWantOfAnInode) {
  const std::string why = mount_tmpfs("mnt", "size=512k,nr_inodes=4");
  if (!why.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
  for (const char* name : {"FIRST", "BIG", "LAST"}) {
    testing_support::write_file(scratch_ / "mnt" / name, pattern_bytes(20, 9));
  }
  const int holder = ::open((scratch_ / "mnt/FIRST").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);

  const auto r = run({"A.PAK", "mnt/"});
  ::close(holder);
  EXPECT_EQ(r.out, kWholeReport);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{
                              {"mnt/FIRST", kFirstBytes},
                              {"mnt/BIG", slice(kArchive, 66, 100000)},
                              {"mnt/LAST", slice(kArchive, 100066, 5)}}));
}

// A rerun stopped by a signal, caught or not, leaves under the destination
// no name but those of entries (SIGKILL may leave an old file under the
// hidden name it is set aside under): an old file's name is gone once it is
// removed, whatever still holds its blocks. A hard link to an old file keeps
// its bytes. The report goes to a small pipe that nobody reads, so the run
// waits inside its listing.
TEST_F(DiskFaultTest, InterruptedRerunLeavesOnlyEntryNames) {
  std::vector<testing_support::NamedEntry> entries;
  for (uint32_t i = 0; i < 255; ++i) {
    entries.push_back({"E" + std::to_string(i), pattern_bytes(3000, i)});
  }
  archive_ = testing_support::make_type1_archive(entries);
  const Bytes old = pattern_bytes(5000, 300);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(signal);
    fs::remove_all(scratch_ / "out");
    fs::create_directory(scratch_ / "out");
    for (const auto& e : entries) {
      testing_support::write_file(scratch_ / "out" / e.name, old);
    }
    fs::remove(scratch_ / "LINK");
    fs::create_hard_link(scratch_ / "out/E20", scratch_ / "LINK");
    write_archive();

    const testing_support::StalledRun run =
        testing_support::start_with_stalled_report(
            TRNCUT1_PATH, {"A.PAK", "out/"}, scratch_.path());
    // Past the hard-linked file, and stuck on the full pipe.
    const auto replaced = [&](const char* name) {
      struct stat now;
      return ::lstat((scratch_ / "out" / name).c_str(), &now) == 0 &&
             now.st_size == 3000;
    };
    for (int waited = 0; !replaced("E30") && waited < 1000; ++waited) {
      ::usleep(10000);
    }
    ASSERT_TRUE(replaced("E30"));
    ASSERT_EQ(::kill(run.pid, signal), 0);
    // Unread, the pipe would hold back the line an interrupt ends with.
    ::close(run.report);
    int status = 0;
    ASSERT_EQ(::waitpid(run.pid, &status, 0), run.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;

    EXPECT_EQ(read_file(scratch_ / "LINK"), old);
    EXPECT_EQ(read_file(scratch_ / "out/E20"), entries[20].data);
    for (const auto& e : fs::directory_iterator(scratch_ / "out")) {
      const std::string name = e.path().filename().string();
      // SIGKILL in the moment an old file is set aside, which no handler
      // sees, leaves it whole under its hidden name.
      if (signal == SIGKILL && name.starts_with(".TRNCUT-") &&
          name.ends_with(".old")) {
        EXPECT_EQ(read_file(e.path()), old);
        continue;
      }
      EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                              [&](const auto& x) { return x.name == name; }))
          << name;
    }
  }
}

// A file that may be written in a directory that may not be: its name cannot
// be removed, so the file is truncated and written in place, and another
// hard link to it sees the new bytes. Root may remove any name, so the run
// is made as the user nobody then.
TEST_F(DiskFaultTest, UnremovableFileIsTruncatedInPlace) {
  const std::string no_nobody = prepare_runs_as_nobody();
  if (!no_nobody.empty()) GTEST_SKIP() << no_nobody;
  const auto as_user = [] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
  };
  fs::permissions(scratch_.path(), fs::perms::owner_all |
                                       fs::perms::group_exec |
                                       fs::perms::others_exec);
  const auto usage = run({}, as_user);
  if (usage.status != 2) {
    GTEST_SKIP() << "the program cannot be run as another user here (status "
                 << usage.status << ")";
  }
  fs::create_directory(scratch_ / "out");
  std::map<std::string, Bytes> expected;
  struct Output {
    const char* name;
    std::size_t offset, size;
  };
  for (const Output& o : {Output{"FIRST", 56, 10}, Output{"BIG", 66, 100000},
                          Output{"LAST", 100066, 5}}) {
    const fs::path file = scratch_ / "out" / o.name;
    testing_support::write_file(file, pattern_bytes(200000, 9));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write |
                              fs::perms::group_read | fs::perms::group_write |
                              fs::perms::others_read | fs::perms::others_write);
    expected[std::string("out/") + o.name] = slice(kArchive, o.offset, o.size);
  }
  fs::create_hard_link(scratch_ / "out" / "FIRST", scratch_ / "LINK");
  expected["LINK"] = kFirstBytes;
  const fs::perms read_only_dir =
      fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(scratch_ / "out", read_only_dir);

  const auto r = run({"A.PAK", "out/"}, as_user);
  fs::permissions(scratch_ / "out", fs::perms::owner_write,
                  fs::perm_options::add);
  EXPECT_EQ(r.out, kWholeReport);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_left(), expected);
}

// The same in-place output, stopped by the file size limit inside BIG: its
// name cannot be removed, so the report says that what is there is only a
// part.
TEST_F(DiskFaultTest, PartThatCannotBeRemovedIsSaidToBeIncomplete) {
  const auto as_user_limited = [] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    const struct rlimit limit = {40000, 40000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  fs::permissions(scratch_.path(), fs::perms::owner_all |
                                       fs::perms::group_exec |
                                       fs::perms::others_exec);
  const auto usage = run({}, as_user_limited);
  if (usage.status != 2) {
    GTEST_SKIP() << "the program cannot be run as another user here (status "
                 << usage.status << ")";
  }
  fs::create_directory(scratch_ / "out");
  const fs::path big = scratch_ / "out" / "BIG";
  testing_support::write_file(big, pattern_bytes(20, 9));
  fs::permissions(big, fs::perms::all);
  fs::permissions(scratch_ / "out",
                  fs::perms::owner_read | fs::perms::owner_exec |
                      fs::perms::others_read | fs::perms::others_exec);
  archive_ =
      testing_support::make_type1_archive({{"BIG", pattern_bytes(100000, 2)}});
  const auto r = run({"A.PAK", "out/"}, as_user_limited);
  fs::permissions(scratch_ / "out", fs::perms::owner_write,
                  fs::perm_options::add);
  EXPECT_EQ(r.out, head("A.PAK", archive_.size(), 1) +
                       "0001 : BIG          00000018-000186B8 (100000) "
                       ".error: can't write BIG\n"
                       "error: what was written of BIG could not be removed "
                       "and is incomplete\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(read_file(big), slice(archive_, 24, 40000));
}

// Earlier outputs that may not be written (a run under umask 222, or
// chmod a-w afterwards) in a directory that may: each is replaced, as an
// archiver replaces it, not refused because it cannot be opened for writing.
// Root may write any file, so the runs are made as the user nobody.
TEST_F(DiskFaultTest, ReadOnlyEarlierOutputsAreReplaced) {
  const std::string no_nobody = prepare_runs_as_nobody();
  if (!no_nobody.empty()) GTEST_SKIP() << no_nobody;
  const auto as_user = [](mode_t mask) {
    return [mask] {
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(126);
      }
      ::umask(mask);
    };
  };
  fs::permissions(scratch_.path(), fs::perms::owner_all |
                                       fs::perms::group_exec |
                                       fs::perms::others_exec);
  const auto usage = run({}, as_user(022));
  if (usage.status != 2) {
    GTEST_SKIP() << "the program cannot be run as another user here (status "
                 << usage.status << ")";
  }
  fs::create_directory(scratch_ / "out");
  fs::permissions(scratch_ / "out", fs::perms::all);
  const Bytes earlier =
      testing_support::make_type1_archive({{"FIRST", pattern_bytes(30, 7)},
                                           {"BIG", pattern_bytes(100000, 8)},
                                           {"LAST", pattern_bytes(9, 9)}});
  for (const mode_t mask : {mode_t{0222}, mode_t{022}}) {
    SCOPED_TRACE(mask == 0222 ? "made under umask 222" : "made read-only");
    archive_ = earlier;
    ASSERT_EQ(run({"A.PAK", "out/"}, as_user(mask)).status, 0);
    for (const char* name : {"FIRST", "BIG", "LAST"}) {
      fs::permissions(scratch_ / "out" / name,
                      fs::perms::owner_write | fs::perms::group_write |
                          fs::perms::others_write,
                      fs::perm_options::remove);
    }
    archive_ = kArchive;
    const auto r = run({"A.PAK", "out/"}, as_user(022));
    EXPECT_EQ(r.out, kWholeReport);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(files_left(), kAllOut);
  }
}

TEST_F(DiskFaultTest, DirectoryWhereOutputBelongsStaysAsItWas) {
  fs::create_directories(scratch_ / "out" / "BIG");
  const Bytes inside = pattern_bytes(7, 9);
  testing_support::write_file(scratch_ / "out" / "BIG" / "KEEP", inside);
  const auto r = run({"A.PAK", "out/"});
  EXPECT_EQ(r.out, kHead + kFirst + ".\n" + kBig + "error: can't write BIG\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(fs::is_directory(scratch_ / "out" / "BIG"));
  EXPECT_EQ(files_left(),
            (std::map<std::string, Bytes>{{"out/FIRST", kFirstBytes},
                                          {"out/BIG/KEEP", inside}}));
}

TEST_F(DiskFaultTest, PrefixThroughRegularFileIsNotADirectory) {
  const Bytes plain = pattern_bytes(30, 9);
  testing_support::write_file(scratch_ / "plain", plain);
  const auto r = run({"A.PAK", "plain/"});
  EXPECT_EQ(r.out, kHead + kFirst + "error: can't write FIRST\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{{"plain", plain}}));
}

// Neither a symbolic link (live or dangling) nor a pipe where an output
// belongs is used: the link could lead out of the destination, and a pipe
// would swallow the entry or block the run for good.
TEST_F(DiskFaultTest, LinkOrPipeInTheWayIsRefusedAndLeftAlone) {
  const Bytes precious = pattern_bytes(20, 9);
  testing_support::write_file(scratch_ / "victim", precious);
  const std::vector<std::pair<std::string, std::function<void()>>> obstacles = {
      {"LiveLink",
       [&] { fs::create_symlink("../victim", scratch_ / "out" / "FIRST"); }},
      {"DanglingLink",
       [&] { fs::create_symlink("../created", scratch_ / "out" / "FIRST"); }},
      {"Pipe",
       [&] {
         ASSERT_EQ(::mkfifo((scratch_ / "out" / "FIRST").c_str(), 0600), 0);
       }},
  };
  for (const auto& [label, place] : obstacles) {
    SCOPED_TRACE(label);
    fs::remove_all(scratch_ / "out");
    fs::create_directory(scratch_ / "out");
    place();
    const auto r = run({"A.PAK", "out/"});
    EXPECT_EQ(r.out, kHead + kFirst + "error: can't write FIRST\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(scratch_ / "victim"), precious);
    EXPECT_FALSE(fs::exists(scratch_ / "created"));
    const fs::file_status left = fs::symlink_status(scratch_ / "out" / "FIRST");
    EXPECT_TRUE(fs::is_symlink(left) || fs::is_fifo(left));
  }
}

// Run with standard input and output closed, the program must not let the
// archive or an output take their descriptors: the marks would then be
// written into an output file.
TEST_F(DiskFaultTest, ClosedStandardStreamsLeaveOutputsExact) {
  fs::create_directory(scratch_ / "out");
  const auto r = run({"A.PAK", "out/"}, [] {
    ::close(0);
    ::close(1);
  });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_left(), kAllOut);
}

// Standard output sent into the destination, to a file an entry is written
// to: truncating it would throw away the report so far, and the marks and
// lines after it would land inside the entry. The report's file is refused
// like the archive, whether it is written from its start or appended to, and
// the report in it stays whole up to the refusal.
TEST_F(DiskFaultTest, ReportFileWhereOutputBelongsIsRefused) {
  for (const int append : {0, O_APPEND}) {
    SCOPED_TRACE(append ? "appended" : "from its start");
    fs::remove_all(scratch_ / "out");
    fs::create_directory(scratch_ / "out");
    const std::string report = (scratch_ / "out" / "BIG").string();
    const auto r = run({"A.PAK", "out/"}, [&report, append] {
      const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | append, 0600);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
    });
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);
    const std::string text =
        kHead + kFirst + ".\n" + kBig + "error: can't write BIG\n";
    EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{
                                {"out/FIRST", kFirstBytes},
                                {"out/BIG", Bytes(text.begin(), text.end())}}));
  }
}

// Standard output sent to the archive itself (`>> A.PAK`, `1<> A.PAK`, or
// through another link to it), by a division or a listing: every line of the
// report, even one that said why, would be written into the archive, so the run
// ends with status 2 before it writes or creates anything, and the archive
// stays as it was.
TEST_F(DiskFaultTest, ReportSentIntoTheArchiveChangesNothing) {
  fs::create_directory(scratch_ / "out");
  // run() writes A.PAK again in place, so the link stays a link to it.
  testing_support::write_file(scratch_ / "A.PAK", archive_);
  fs::create_hard_link(scratch_ / "A.PAK", scratch_ / "LINK.PAK");
  const std::vector<std::string> divide = {"A.PAK", "out/"};
  const std::vector<std::string> list = {"--list", "A.PAK"};
  for (const auto& [label, target, flags, args] :
       {std::tuple{"appended", "A.PAK", O_APPEND, divide},
        std::tuple{"read and written", "A.PAK", O_RDWR, divide},
        std::tuple{"appended through a hard link", "LINK.PAK", O_APPEND,
                   divide},
        std::tuple{"appended to by a listing", "A.PAK", O_APPEND, list}}) {
    SCOPED_TRACE(label);
    const std::string report = (scratch_ / target).string();
    const auto r = run(args, [&report, flags = flags] {
      const int fd = ::open(report.c_str(), O_WRONLY | flags);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
    });
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(scratch_ / "A.PAK"), kArchive);
    EXPECT_EQ(files_left(),
              (std::map<std::string, Bytes>{{"LINK.PAK", kArchive}}));
  }
}

// Without /dev nothing can be opened on /dev/null, so another file must hold
// the closed descriptors, or the run must not start. Run in a chroot of the
// scratch directory, which holds only a copy of the program, the archive and
// out/: as root, which can read the root directory, and as nobody, who can
// only pass through it. Each run leaves the outputs exact or none at all.
TEST_F(DiskFaultTest, ClosedStandardStreamsWithoutDevLeaveOutputsExact) {
  if (!TRNCUT1_IS_STATIC) {
    GTEST_SKIP() << "TRNCUT1 is linked dynamically here, so it cannot run in "
                    "an empty chroot";
  }
  const std::string root = scratch_.path().string();
  const pid_t probe = ::fork();
  ASSERT_GE(probe, 0);
  if (probe == 0) ::_exit(::chroot(root.c_str()) == 0 ? 0 : 1);
  int probed = 0;
  ASSERT_EQ(::waitpid(probe, &probed, 0), probe);
  if (!WIFEXITED(probed) || WEXITSTATUS(probed) != 0) {
    GTEST_SKIP() << "chroot is not permitted here (it needs root)";
  }
  fs::copy_file(TRNCUT1_PATH, scratch_ / "TRNCUT1");
  program_ = "/TRNCUT1";
  fs::permissions(scratch_.path(), static_cast<fs::perms>(0711));

  struct Case {
    const char* label;
    bool as_nobody;
    int status;
    std::map<std::string, Bytes> files;
  };
  for (const Case& c : {Case{"RootDirectoryHoldsThePlace", false, 0, kAllOut},
                        Case{"NothingHoldsThePlace", true, 2, {}}}) {
    SCOPED_TRACE(c.label);
    fs::remove_all(scratch_ / "out");
    fs::create_directory(scratch_ / "out");
    fs::permissions(scratch_ / "out", fs::perms::all);
    const bool as_nobody = c.as_nobody;
    const auto r = run({"A.PAK", "out/"}, [as_nobody] {
      if (::chroot(".") != 0 || ::chdir("/") != 0) ::_exit(126);
      if (as_nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(126);
      }
      ::close(0);
      ::close(1);
    });
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    std::map<std::string, Bytes> left = files_left();
    left.erase("TRNCUT1");
    EXPECT_EQ(left, c.files);
  }
}

// A parent may leave standard output a non-blocking pipe. The pipe here
// holds 4 KiB and its reader starts late and takes 256 bytes at a time, so
// the program finds it full again and again; the report must still arrive
// whole and in order, as the same run writes it into a file.
TEST_F(DiskFaultTest, SlowNonBlockingPipeGetsWholeReport) {
  std::vector<testing_support::NamedEntry> entries;
  for (uint32_t i = 0; i < 254; ++i) {
    entries.push_back({"E" + std::to_string(i), pattern_bytes(3, i)});
  }
  entries.push_back({"BIG", pattern_bytes(100000, 1)});
  archive_ = testing_support::make_type1_archive(entries);
  fs::create_directory(scratch_ / "out");
  const auto into_file = run({"A.PAK", "out/"});
  ASSERT_EQ(into_file.status, 0);
  ASSERT_GT(into_file.out.size(), 2 * 4096u);
  const std::map<std::string, Bytes> files = files_left();

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 0) << std::strerror(errno);
  std::string delivered;
  std::thread reader([&delivered, in = ends[0]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char block[256];
    for (;;) {
      const ssize_t n = ::read(in, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      delivered.append(block, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  fs::remove_all(scratch_ / "out");
  fs::create_directory(scratch_ / "out");
  const auto r = run({"A.PAK", "out/"}, [out = ends[1]] {
    ::dup2(out, 1);
    ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
  });
  ::close(ends[1]);  // the reader sees the end once the program's copy goes
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(delivered, into_file.out);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_left(), files);
}

// Each output is made and armed for removal under one hold of the
// interrupts, and disarmed without one: two changes of the signal mask per
// entry, which a run over many small entries pays for each of them.
TEST_F(DiskFaultTest, EachOutputCostsOneHoldOfTheInterrupts) {
  write_archive();
  fs::create_directory(scratch_ / "out");
  int masks = 0;
  const testing_support::TraceResult r = testing_support::trace_program(
      TRNCUT1_PATH, {"A.PAK", "out/"}, scratch_.path(),
      [&masks](pid_t, const testing_support::SyscallExit& call) {
        if (call.number == SYS_rt_sigprocmask) ++masks;
      });
  if (!r.traced) GTEST_SKIP() << "cannot trace here: " << r.why;
  EXPECT_EQ(r.status, 0);
  EXPECT_LE(masks, 2 * 3);
  EXPECT_TRUE(read_file(scratch_ / "out/LAST") == kAllOut.at("out/LAST"));
}

// An interrupt in the middle of an entry removes the part of it written so
// far, which a packer would take for an edit; the entries before it stay
// whole. The report goes to a pipe of 4 KiB that nobody reads until the
// signal is sent: the entries before BIG fill it up to a few bytes short,
// so the run stops on one of BIG's marks, its file made and half written.
// The report then ends its line and says what was removed, and the program
// ends as the signal ends it.
TEST_F(DiskFaultTest, InterruptMidEntryRemovesItsPartOnly) {
  constexpr std::size_t kPipe = 4096;
  constexpr std::size_t kBigMarks = 200;
  constexpr std::size_t kBigSize = kBigMarks * divider::COPY_CHUNK_SIZE + 1;
  const auto archive_with = [](std::size_t count) {
    std::vector<testing_support::NamedEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
      entries.push_back({"E" + std::to_string(i), pattern_bytes(1, i)});
    }
    entries.push_back({"BIG", pattern_bytes(kBigSize, 1)});
    entries.push_back({"LAST", pattern_bytes(5, 2)});
    return testing_support::make_type1_archive(entries);
  };
  // The length of the report up to BIG's first mark with `count` small
  // entries before it: offsets are fixed-width, so any give the length.
  const auto length_before_big = [](std::size_t count) {
    std::string text =
        head("A.PAK", 8 + 16 * (count + 2) + count + kBigSize + 5, count + 2);
    for (std::size_t i = 0; i < count; ++i) {
      text += testing_support::listing({"E" + std::to_string(i), 0, 1},
                                       static_cast<int>(i) + 1) +
              ".\n";
    }
    text += testing_support::listing({"BIG", 0, kBigSize},
                                     static_cast<int>(count) + 1);
    return text.size();
  };
  std::size_t count = 0;
  while (length_before_big(count + 1) < kPipe - kBigMarks / 2) ++count;
  archive_ = archive_with(count);
  const testing_support::ModelIndex index =
      testing_support::model_type1_index(archive_);
  std::string before_big = head("A.PAK", archive_.size(), count + 2);
  for (std::size_t i = 0; i <= count; ++i) {
    before_big +=
        testing_support::listing(index.entries[i], static_cast<int>(i) + 1);
    if (i < count) before_big += ".\n";
  }
  ASSERT_LT(before_big.size(), kPipe);
  ASSERT_GT(before_big.size() + kBigMarks, kPipe);
  std::map<std::string, Bytes> earlier;
  for (std::size_t i = 0; i < count; ++i) {
    earlier["out/E" + std::to_string(i)] =
        slice(archive_, 8 + 16 * (count + 2) + i, 1);
  }
  fs::create_directory(scratch_ / "out");
  struct Case {
    int signal;
    // Sent as well, once the first has removed the part and waits to say
    // so (the pipe is still full), or 0: the same signal, as `timeout`
    // sends it and as a user who presses Ctrl-C twice does, or another, as
    // a terminal closed after Ctrl-C sends SIGHUP. Neither must end the run
    // before the notice is out.
    int second;
    // Nobody reads the pipe until the program has ended: the notice waits
    // for room a while, every interrupt held back, then the run ends
    // without it.
    bool unread;
  };
  for (const auto& [signal, second, unread] :
       std::vector<Case>{{SIGINT, 0, false},
                         {SIGTERM, 0, false},
                         {SIGHUP, 0, false},
                         {SIGQUIT, 0, false},
                         {SIGINT, SIGINT, false},
                         {SIGTERM, SIGTERM, false},
                         {SIGINT, SIGHUP, false},
                         {SIGTERM, SIGINT, false},
                         {SIGINT, 0, true}}) {
    SCOPED_TRACE(std::to_string(signal) + " then " + std::to_string(second) +
                 (unread ? ", report unread" : ""));
    fs::remove_all(scratch_ / "out");
    fs::create_directory(scratch_ / "out");
    write_archive();
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(report[1], F_SETPIPE_SZ, kPipe), static_cast<int>(kPipe));
    const pid_t pid = start_division(report[1]);
    ASSERT_GE(pid, 0);
    ::close(report[1]);
    // BIG's file is made only once every entry before it is whole, and its
    // marks cannot all fit: once its first mark is in the pipe the run is
    // inside BIG. (Its file alone is made before that mark: a signal sent
    // then, as a loaded machine showed, finds no mark to end.)
    const auto in_big = [&] {
      int queued = 0;
      return ::ioctl(report[0], FIONREAD, &queued) == 0 &&
             static_cast<std::size_t>(queued) > before_big.size();
    };
    for (int waited = 0; !in_big() && waited < 1000; ++waited) {
      ::usleep(10000);
    }
    ASSERT_TRUE(in_big());
    ASSERT_TRUE(fs::exists(scratch_ / "out/BIG"));
    ASSERT_EQ(::kill(pid, signal), 0);
    if (second != 0) {
      for (int waited = 0; fs::exists(scratch_ / "out/BIG") && waited < 1000;
           ++waited) {
        ::usleep(1000);
      }
      ASSERT_EQ(::kill(pid, second), 0);
    }
    int status = 0;
    if (unread) {
      pid_t ended = 0;
      for (int waited = 0; ended == 0 && waited < 1000; ++waited) {
        ::usleep(10000);
        ended = ::waitpid(pid, &status, WNOHANG);
      }
      if (ended == 0) ::kill(pid, SIGKILL);
      ASSERT_EQ(ended, pid) << "the run waits for a reader for ever";
    }
    const std::string out = read_and_close(report[0]);
    if (!unread) {
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    const std::string notice =
        unread ? ""
               : "\nerror: interrupted while writing BIG, which is removed\n";
    ASSERT_GT(out.size(), before_big.size() + notice.size());
    EXPECT_EQ(out.substr(0, before_big.size()), before_big);
    const std::string marks = out.substr(
        before_big.size(), out.size() - before_big.size() - notice.size());
    EXPECT_EQ(marks, std::string(marks.size(), '.'));
    EXPECT_LT(marks.size(), kBigMarks);
    EXPECT_EQ(out.substr(out.size() - notice.size()), notice);
    EXPECT_EQ(files_left(), earlier);
  }
}

// Two interrupts at once, as two kills from a shell send them, to a run that
// is copying (not waiting on its report): the second must find the first's
// handler in place, not the default action, which would end the run with
// the part still under the entry's name. Where the two land is chance, so
// the run is interrupted several times.
TEST_F(DiskFaultTest, TwoInterruptsAtOnceStillRemoveThePart) {
  constexpr std::size_t kSize = std::size_t{16} << 20;
  archive_ = testing_support::make_type1_archive(
      {{"ONE", pattern_bytes(kSize, 1)}, {"TWO", pattern_bytes(kSize, 2)}});
  write_archive();
  const std::map<std::string, Bytes> whole = {
      {"out/ONE", slice(archive_, 40, kSize)},
      {"out/TWO", slice(archive_, 40 + kSize, kSize)}};
  int interrupted = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE(attempt);
    fs::remove_all(scratch_ / "out");
    fs::create_directory(scratch_ / "out");
    const int log = ::open((scratch_ / "log").c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(log, 0);
    const pid_t pid = start_division(log);
    ::close(log);
    ASSERT_GE(pid, 0);
    // Somewhere inside ONE, or TWO on a fast disk.
    std::error_code error;
    for (int waited = 0; waited < 100000; ++waited) {
      if (fs::file_size(scratch_ / "out/ONE", error) > kSize / 4 && !error) {
        break;
      }
    }
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) continue;  // done before the signals came
    ++interrupted;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    for (const auto& [path, bytes] : files_left()) {
      if (path == "log") continue;
      EXPECT_EQ(bytes, whole.at(path)) << path << " is a part";
    }
  }
  EXPECT_GT(interrupted, 0) << "every run ended before the signals came";
}

// An interrupt the run was started with ignored, as nohup ignores SIGHUP
// (or a shell a background job's SIGINT and SIGQUIT), stays ignored: sent
// while the run waits inside its report, it neither ends the run nor
// removes anything, and the division then ends complete.
TEST_F(DiskFaultTest, InterruptIgnoredAtTheStartStaysIgnored) {
  std::vector<testing_support::NamedEntry> entries;
  for (uint32_t i = 0; i < 254; ++i) {
    entries.push_back({"E" + std::to_string(i), pattern_bytes(3, i)});
  }
  entries.push_back({"BIG", pattern_bytes(100000, 1)});
  archive_ = testing_support::make_type1_archive(entries);
  write_archive();
  std::map<std::string, Bytes> whole;
  const testing_support::ModelIndex index =
      testing_support::model_type1_index(archive_);
  for (const common::ArchiveEntry& e : index.entries) {
    whole["out/" + e.name] = slice(archive_, e.offset, e.size);
  }
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signal);
    fs::remove_all(scratch_ / "out");
    fs::create_directory(scratch_ / "out");
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(report[1], F_SETPIPE_SZ, 4096), 4096);
    const pid_t pid = start_division(report[1], signal);
    ASSERT_GE(pid, 0);
    ::close(report[1]);
    const auto pipe_full = [&] {
      int queued = 0;
      return ::ioctl(report[0], FIONREAD, &queued) == 0 && queued >= 4000;
    };
    for (int waited = 0; !pipe_full() && waited < 1000; ++waited) {
      ::usleep(10000);
    }
    ASSERT_TRUE(pipe_full());
    ASSERT_EQ(::kill(pid, signal), 0);
    ::usleep(100000);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "ended by the signal";
    const std::string out = read_and_close(report[0]);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(out.ends_with("\ncomplete.\n"))
        << out.substr(out.size() > 80 ? out.size() - 80 : 0);
    EXPECT_EQ(files_left(), whole);
  }
}

// A report that nobody can take stops being written, not the run: every
// entry is divided and the status is the division's. The reader of the pipe
// is gone before the program starts, and SIGPIPE has its default action.
TEST_F(DiskFaultTest, UndeliverableReportLeavesDivisionWhole) {
  fs::create_directory(scratch_ / "out");
  const std::string full = (scratch_ / "full").string();
  const std::string no_device = testing_support::make_full_device(full);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  const std::vector<std::pair<std::string, std::function<void()>>> targets = {
      {"ReaderGone",
       [out = ends[1]] {
         ::signal(SIGPIPE, SIG_DFL);
         ::dup2(out, 1);
       }},
      {"FullDevice",
       [&full] {
         const int fd = ::open(full.c_str(), O_WRONLY);
         if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
       }},
  };
  for (const auto& [label, redirect] : targets) {
    SCOPED_TRACE(label);
    if (label == "FullDevice" && !no_device.empty()) continue;
    const auto r = run({"A.PAK", "out/"}, redirect);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(files_left(), kAllOut);
  }
  ::close(ends[1]);
  if (!no_device.empty()) GTEST_SKIP() << "FullDevice: " << no_device;
}

}  // namespace
}  // namespace type1
