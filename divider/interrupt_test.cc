// Runs the real TRNCUT1 and interrupts it: in the middle of an entry, in a
// rerun over earlier outputs, twice at once, and with the interrupt ignored
// from the start. Each case checks what the run leaves under the
// destination, what its report ends with and how the program ends.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "divider/extract.h"
#include "testing/archive_builder.h"
#include "testing/format_model.h"
#include "testing/golden.h"
#include "testing/scratch.h"
#include "type1/trncut1_fault_fixture.h"

namespace type1 {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::pattern_bytes;
using testing_support::read_file;
using testing_support::slice;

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

// A rerun stopped by a signal, caught or not, leaves every entry's name
// holding either its earlier file or the whole new one, never a part; a
// signal that the handler sees removes the entry's unfinished file, and
// SIGKILL, which no handler sees, leaves only that file under its hidden
// name. A hard link to an old file keeps its bytes. The report goes to a
// small pipe that nobody reads, so the run waits inside its listing.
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
    const auto hidden = testing_support::hidden_outputs(scratch_ / "out");
    // Killed between two entries' files, the run leaves none.
    EXPECT_LE(hidden.size(), signal == SIGKILL ? 1u : 0u);
    for (const auto& e : fs::directory_iterator(scratch_ / "out")) {
      const std::string name = e.path().filename().string();
      if (std::find(hidden.begin(), hidden.end(), e.path()) != hidden.end()) {
        continue;
      }
      const auto entry =
          std::find_if(entries.begin(), entries.end(),
                       [&](const auto& x) { return x.name == name; });
      ASSERT_NE(entry, entries.end()) << name;
      const Bytes now = read_file(e.path());
      EXPECT_TRUE(now == old || now == entry->data) << name << " is a part";
    }
  }
}

// SIGKILL, which no program sees, at any moment of a rerun over earlier
// files (a user's edits among them): every entry's name holds its earlier
// file or the whole new one, never a part, and nothing but one unfinished
// hidden file is left; a rerun then completes and removes nothing it did
// not make. The moments are drawn from a fixed seed, over the length of a
// whole run.
TEST_F(DiskFaultTest, KilledAtAnyMomentLeavesNoPartUnderAName) {
  std::vector<testing_support::NamedEntry> entries;
  for (uint32_t i = 0; i < 24; ++i) {
    entries.push_back(
        {"E" + std::to_string(i), pattern_bytes((i % 3 + 1) * 300000 + i, i)});
  }
  archive_ = testing_support::make_type1_archive(entries);
  write_archive();
  const Bytes edit = pattern_bytes(777, 300);
  const auto lay_out_edits = [&] {
    fs::remove_all(scratch_ / "out");
    fs::create_directory(scratch_ / "out");
    for (const auto& e : entries) {
      testing_support::write_file(scratch_ / "out" / e.name, edit);
    }
  };
  // How long a whole run takes here, to spread the kills over.
  lay_out_edits();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run({"A.PAK", "out/"}).status, 0);
  const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  std::mt19937 draw(20270104);
  int killed_midway = 0;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    lay_out_edits();
    const pid_t pid = testing_support::start_reporting_to(
        TRNCUT1_PATH, {"A.PAK", "out/"}, scratch_.path(), scratch_ / "log");
    ASSERT_GE(pid, 0);
    std::uniform_int_distribution<long> moment(0, whole_run.count());
    std::this_thread::sleep_for(std::chrono::microseconds(moment(draw)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) ++killed_midway;
    const auto hidden = testing_support::hidden_outputs(scratch_ / "out");
    EXPECT_LE(hidden.size(), 1u);
    for (const auto& e : entries) {
      const Bytes now = read_file(scratch_ / "out" / e.name);
      EXPECT_TRUE(now == edit || now == e.data) << e.name << " is a part";
    }
    for (const auto& f : fs::directory_iterator(scratch_ / "out")) {
      const std::string name = f.path().filename().string();
      EXPECT_TRUE(name.starts_with("E") ||
                  (name.starts_with(".TRNCUT-") && name.ends_with(".tmp")))
          << name;
    }
  }
  EXPECT_GT(killed_midway, 0) << "every run ended before its kill";
  // What the kills left is no obstacle: a rerun writes every entry whole.
  const auto r = run({"A.PAK", "out/"});
  EXPECT_EQ(r.status, 0);
  for (const auto& e : entries) {
    EXPECT_EQ(read_file(scratch_ / "out" / e.name), e.data) << e.name;
  }
}

// An interrupt in the middle of an entry removes the part of it written so
// far, which a packer would take for an edit; the entries before it stay
// whole, and the entry's earlier file stays as it was. The report goes to a
// pipe of 4 KiB that nobody reads until the signal is sent: the entries before
// BIG fill it up to a few bytes short, so the run stops on one of BIG's marks,
// its new file half written. The report then ends its line and says what was
// removed, and the program ends as the signal ends it.
TEST_F(DiskFaultTest, InterruptMidEntryRemovesItsPartOnly) {
  constexpr std::size_t kPipe = 4096;  // the stalled report's pipe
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
  // An earlier BIG, such as the user's edit, which stays as it was.
  const Bytes earlier_big = pattern_bytes(7000, 77);
  earlier["out/BIG"] = earlier_big;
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
    testing_support::write_file(scratch_ / "out/BIG", earlier_big);
    write_archive();
    const testing_support::StalledRun stalled =
        testing_support::start_with_stalled_report(
            TRNCUT1_PATH, {"A.PAK", "out/"}, scratch_.path());
    const pid_t pid = stalled.pid;
    ASSERT_GE(pid, 0);
    // BIG's file is made only once every entry before it is whole, and its
    // marks cannot all fit: once its first mark is in the pipe the run is
    // inside BIG. (Its file alone is made before that mark: a signal sent
    // between the two, which a busy machine can leave time for, finds no mark
    // to end.)
    const auto in_big = [&] {
      int queued = 0;
      return ::ioctl(stalled.report, FIONREAD, &queued) == 0 &&
             static_cast<std::size_t>(queued) > before_big.size();
    };
    for (int waited = 0; !in_big() && waited < 1000; ++waited) {
      ::usleep(10000);
    }
    ASSERT_TRUE(in_big());
    ASSERT_EQ(testing_support::hidden_outputs(scratch_ / "out").size(), 1u);
    ASSERT_EQ(read_file(scratch_ / "out/BIG"), earlier_big);
    ASSERT_EQ(::kill(pid, signal), 0);
    if (second != 0) {
      for (int waited = 0;
           !testing_support::hidden_outputs(scratch_ / "out").empty() &&
           waited < 1000;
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
    const std::string out = read_and_close(stalled.report);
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
    const pid_t pid = testing_support::start_reporting_to(
        TRNCUT1_PATH, {"A.PAK", "out/"}, scratch_.path(), scratch_ / "log");
    ASSERT_GE(pid, 0);
    // Somewhere inside ONE, or TWO on a fast disk.
    std::error_code error;
    for (int waited = 0; waited < 100000; ++waited) {
      const auto hidden = testing_support::hidden_outputs(scratch_ / "out");
      if (!hidden.empty() && fs::file_size(hidden.front(), error) > kSize / 4 &&
          !error) {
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
    const testing_support::StalledRun stalled =
        testing_support::start_with_stalled_report(
            TRNCUT1_PATH, {"A.PAK", "out/"}, scratch_.path(), signal);
    const pid_t pid = stalled.pid;
    ASSERT_GE(pid, 0);
    const auto pipe_full = [&] {
      int queued = 0;
      return ::ioctl(stalled.report, FIONREAD, &queued) == 0 && queued >= 4000;
    };
    for (int waited = 0; !pipe_full() && waited < 1000; ++waited) {
      ::usleep(10000);
    }
    ASSERT_TRUE(pipe_full());
    ASSERT_EQ(::kill(pid, signal), 0);
    ::usleep(100000);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "ended by the signal";
    const std::string out = read_and_close(stalled.report);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(out.ends_with("\ncomplete.\n"))
        << out.substr(out.size() > 80 ? out.size() - 80 : 0);
    EXPECT_EQ(files_left(), whole);
  }
}

}  // namespace
}  // namespace type1
