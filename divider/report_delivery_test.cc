// Runs the real TRNCUT1 with its report sent where it cannot simply be
// written: into an output's file or the archive, into a slow non-blocking
// pipe, into a pipe nobody reads or onto a full device. Each case checks
// what the report's reader gets, the exit status, every file left behind
// with its bytes, and the archive.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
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
