// Runs the real TRNCUT1 against destinations that fail in ways root cannot
// override: a full device, a full disk, a file size limit, a read-only mount,
// no inode or no room for a rerun's new files, a directory, a regular file, a
// link or a pipe in the way, files and directories that may not be written.
// Each case checks the report, the exit status, every file left behind with
// its bytes, and the archive.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/archive_builder.h"
#include "testing/scratch.h"
#include "type1/trncut1_fault_fixture.h"

namespace type1 {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::slice;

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
                       "error: can't write full\n"
                       "error: write: No space left on device\n");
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
                       "error: write: No space left on device\n"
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
                         "error: write: File too large\n"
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
  EXPECT_EQ(r.out, kHead + kFirst +
                       "error: can't write FIRST\n"
                       "error: open: Read-only file system\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{{"ro/FIRST", old}}));
}

// Dividing again where the new files cannot be made beside the old ones.
// With no inode free (a full inode table, an inode quota) no new name can be
// made, and each old file of one link takes its entry in place. With no
// room for both an old file and its replacement, the old file is kept whole
// and the run stops there: removing it first would lose it, an edit
// perhaps, if the new one then failed too.
struct ShortOfRoomCase {
  const char* label;
  const char* mount_options;
  std::size_t old_big_size;
};

void PrintTo(const ShortOfRoomCase& c, std::ostream* os) { *os << c.label; }

class RerunShortOfRoom : public DiskFaultTest,
                         public ::testing::WithParamInterface<ShortOfRoomCase> {
};

TEST_P(RerunShortOfRoom, NeverLosesAnOldFile) {
  const std::string why = mount_tmpfs("mnt", GetParam().mount_options);
  if (!why.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
  const Bytes old_small = pattern_bytes(20, 9);
  const Bytes old_big = pattern_bytes(GetParam().old_big_size, 9);
  for (const char* name : {"FIRST", "LAST"}) {
    testing_support::write_file(scratch_ / "mnt" / name, old_small);
  }
  testing_support::write_file(scratch_ / "mnt/BIG", old_big);
  struct statvfs st;
  ASSERT_EQ(::statvfs((scratch_ / "mnt").c_str(), &st), 0);
  ASSERT_TRUE(st.f_favail == 0 || st.f_bavail * st.f_frsize < 100000);

  const auto r = run({"A.PAK", "mnt/"});
  EXPECT_EQ(r.err, "");
  if (st.f_favail == 0) {
    EXPECT_EQ(r.out, kWholeReport);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{
                                {"mnt/FIRST", kFirstBytes},
                                {"mnt/BIG", slice(kArchive, 66, 100000)},
                                {"mnt/LAST", slice(kArchive, 100066, 5)}}));
    return;
  }
  EXPECT_TRUE(r.out.starts_with(kHead + kFirst + ".\n" + kBig)) << r.out;
  EXPECT_TRUE(
      r.out.ends_with("error: can't write BIG\n"
                      "error: write: No space left on device\n"
                      "error: what was written of BIG is removed\n"))
      << r.out;
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_left(),
            (std::map<std::string, Bytes>{{"mnt/FIRST", kFirstBytes},
                                          {"mnt/BIG", old_big},
                                          {"mnt/LAST", old_small}}));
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
// waiting for old files to be let go of frees none (another program holds
// one open): it takes the entry in place, and its name is never lost.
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

// Files that may be written in a directory that may not be: no new name can
// be made beside them, so each is emptied and written in place, but one
// with another hard link is refused and kept, as emptying it would empty
// that link too. Root may make any name, so the runs are made as the user
// nobody then.
TEST_F(DiskFaultTest,
       DirectoryTakingNoNewNameWritesInPlaceButNeverALinkedFile) {
  const std::string no_nobody = prepare_runs_as_nobody();
  if (!no_nobody.empty()) GTEST_SKIP() << no_nobody;
  const auto as_user = become_nobody;
  fs::permissions(scratch_.path(), fs::perms::owner_all |
                                       fs::perms::group_exec |
                                       fs::perms::others_exec);
  const auto usage = run({}, as_user);
  if (usage.status != 2) {
    GTEST_SKIP() << "the program cannot be run as another user here (status "
                 << usage.status << ")";
  }
  const Bytes old = pattern_bytes(200000, 9);
  const auto lay_out_old_outputs = [&] {
    fs::remove_all(scratch_ / "out");
    fs::remove(scratch_ / "LINK");
    fs::create_directory(scratch_ / "out");
    for (const char* name : {"FIRST", "BIG", "LAST"}) {
      const fs::path file = scratch_ / "out" / name;
      testing_support::write_file(file, old);
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::group_read | fs::perms::group_write |
                                fs::perms::others_read |
                                fs::perms::others_write);
    }
  };
  const fs::perms read_only_dir =
      fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

  lay_out_old_outputs();
  fs::permissions(scratch_ / "out", read_only_dir);
  auto r = run({"A.PAK", "out/"}, as_user);
  fs::permissions(scratch_ / "out", fs::perms::owner_write,
                  fs::perm_options::add);
  EXPECT_EQ(r.out, kWholeReport);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_left(), kAllOut);

  lay_out_old_outputs();
  fs::create_hard_link(scratch_ / "out" / "FIRST", scratch_ / "LINK");
  fs::permissions(scratch_ / "out", read_only_dir);
  r = run({"A.PAK", "out/"}, as_user);
  fs::permissions(scratch_ / "out", fs::perms::owner_write,
                  fs::perm_options::add);
  EXPECT_EQ(r.out, kHead + kFirst +
                       "error: can't write FIRST\n"
                       "error: its directory takes no new file, and it has "
                       "other hard links\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{{"LINK", old},
                                                        {"out/FIRST", old},
                                                        {"out/BIG", old},
                                                        {"out/LAST", old}}));
}

// The same in-place output, stopped by the file size limit inside BIG: its
// name cannot be removed, so the report says that what is there is only a
// part.
TEST_F(DiskFaultTest, PartThatCannotBeRemovedIsSaidToBeIncomplete) {
  const std::string no_nobody = prepare_runs_as_nobody();
  if (!no_nobody.empty()) GTEST_SKIP() << no_nobody;
  const auto as_user_limited = [] {
    become_nobody();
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
                       "error: write: File too large\n"
                       "error: what was written of BIG could not be removed "
                       "and is incomplete\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(read_file(big), slice(archive_, 24, 40000));
}

// Earlier outputs that may not be written (a run under umask 222, or chmod a-w
// afterwards) in a directory that may: each is replaced, as an archiver
// replaces it, not refused because it cannot be opened for writing. Root may
// write any file, so the runs are made as the user nobody.
TEST_F(DiskFaultTest, ReadOnlyEarlierOutputsAreReplaced) {
  const std::string no_nobody = prepare_runs_as_nobody();
  if (!no_nobody.empty()) GTEST_SKIP() << no_nobody;
  const auto as_user = [](mode_t mask) {
    return [mask] {
      become_nobody();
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

// Two dividers writing into one directory at once, as scripts run in
// parallel do, each over the other's files: both end complete, every file
// is one archive's whole entry, and neither leaves a hidden file behind.
TEST_F(DiskFaultTest, TwoDividersIntoOneDirectoryLeaveWholeFiles) {
  std::vector<testing_support::NamedEntry> first;
  std::vector<testing_support::NamedEntry> second;
  for (uint32_t i = 0; i < 40; ++i) {
    const std::string name = "E" + std::to_string(i);
    first.push_back({name, pattern_bytes(200000 + i, i)});
    second.push_back({name, pattern_bytes(150000 + i, i + 100)});
  }
  testing_support::write_file(scratch_ / "ONE.PAK",
                              testing_support::make_type1_archive(first));
  testing_support::write_file(scratch_ / "TWO.PAK",
                              testing_support::make_type1_archive(second));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(scratch_ / "out");
    fs::create_directory(scratch_ / "out");
    pid_t pids[2];
    const char* archives[2] = {"ONE.PAK", "TWO.PAK"};
    for (int k = 0; k < 2; ++k) {
      pids[k] = testing_support::start_reporting_to(
          TRNCUT1_PATH, {archives[k], "out/"}, scratch_.path(),
          scratch_ / ("log" + std::to_string(k)));
      ASSERT_GE(pids[k], 0);
    }
    for (const pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_TRUE(testing_support::hidden_outputs(scratch_ / "out").empty());
    std::size_t files = 0;
    for (const auto& f : fs::directory_iterator(scratch_ / "out")) {
      ++files;
      const std::string name = f.path().filename().string();
      const auto is = [&](const std::vector<testing_support::NamedEntry>& es) {
        return std::any_of(es.begin(), es.end(), [&](const auto& e) {
          return e.name == name && read_file(f.path()) == e.data;
        });
      };
      EXPECT_TRUE(is(first) || is(second)) << name;
    }
    EXPECT_EQ(files, first.size());
  }
}

TEST_F(DiskFaultTest, DirectoryWhereOutputBelongsStaysAsItWas) {
  fs::create_directories(scratch_ / "out" / "BIG");
  const Bytes inside = pattern_bytes(7, 9);
  testing_support::write_file(scratch_ / "out" / "BIG" / "KEEP", inside);
  const auto r = run({"A.PAK", "out/"});
  EXPECT_EQ(r.out, kHead + kFirst + ".\n" + kBig +
                       "error: can't write BIG\n"
                       "error: it is a directory\n");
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
  EXPECT_EQ(r.out, kHead + kFirst +
                       "error: can't write FIRST\n"
                       "error: open: Not a directory\n");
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
  struct Obstacle {
    std::string label;
    std::function<void()> place;
    std::string what;
  };
  const std::vector<Obstacle> obstacles = {
      {"LiveLink",
       [&] { fs::create_symlink("../victim", scratch_ / "out" / "FIRST"); },
       "it is a symbolic link"},
      {"DanglingLink",
       [&] { fs::create_symlink("../created", scratch_ / "out" / "FIRST"); },
       "it is a symbolic link"},
      {"Pipe",
       [&] {
         ASSERT_EQ(::mkfifo((scratch_ / "out" / "FIRST").c_str(), 0600), 0);
       },
       "it is a pipe"},
  };
  for (const auto& [label, place, what] : obstacles) {
    SCOPED_TRACE(label);
    fs::remove_all(scratch_ / "out");
    fs::create_directory(scratch_ / "out");
    place();
    const auto r = run({"A.PAK", "out/"});
    EXPECT_EQ(r.out, kHead + kFirst +
                         "error: can't write FIRST\nerror: " + what + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(scratch_ / "victim"), precious);
    EXPECT_FALSE(fs::exists(scratch_ / "created"));
    const fs::file_status left = fs::symlink_status(scratch_ / "out" / "FIRST");
    EXPECT_TRUE(fs::is_symlink(left) || fs::is_fifo(left));
  }
}

}  // namespace
}  // namespace type1
