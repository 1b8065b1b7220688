// Runs the real TRNCUT1 where what the platform layer does for every
// program shows: standard streams closed, with and without a /dev to hold
// their places, and the hold of the interrupts around each output made.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "testing/archive_builder.h"
#include "testing/scratch.h"
#include "testing/syscall_trace.h"
#include "type1/trncut1_fault_fixture.h"

namespace type1 {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::read_file;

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

// An output that replaces a file (an earlier output, an edit) has its bytes
// on the disk before its name: renamed first, a power cut could leave the
// entry's name on a file the disk holds only part of, and the earlier file
// lost. Over earlier outputs every rename follows a flush made since the one
// before; into an empty directory no output waits for the disk.
TEST_F(DiskFaultTest, EachOutputThatReplacesAFileIsOnTheDiskFirst) {
  write_archive();
  fs::create_directory(scratch_ / "out");
  for (const bool over_earlier : {false, true}) {
    SCOPED_TRACE(over_earlier ? "over earlier outputs" : "a first run");
    int renames = 0;
    int flushes = 0;
    bool flushed = false;
    bool unflushed_rename = false;
    const testing_support::TraceResult r = testing_support::trace_program(
        TRNCUT1_PATH, {"A.PAK", "out/"}, scratch_.path(),
        [&](pid_t, const testing_support::SyscallExit& call) {
          if (call.result != 0) return;
          if (call.number == SYS_fsync || call.number == SYS_fdatasync) {
            flushed = true;
            ++flushes;
          } else if (call.number == SYS_rename || call.number == SYS_renameat ||
                     call.number == SYS_renameat2) {
            ++renames;
            if (!flushed) unflushed_rename = true;
            flushed = false;
          }
        });
    if (!r.traced) GTEST_SKIP() << "cannot trace here: " << r.why;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(renames, 3);
    if (over_earlier) {
      EXPECT_FALSE(unflushed_rename);
    } else {
      EXPECT_EQ(flushes, 0);
    }
    EXPECT_EQ(files_left(), kAllOut);
  }
}

}  // namespace
}  // namespace type1
