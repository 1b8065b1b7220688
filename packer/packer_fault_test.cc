// Runs the real TRNPACK1 where writing the new archive fails (a full disk
// midway, a file size limit, a read-only directory) or a replacement cannot
// be read or is the report's own file, where the run is interrupted, and
// where links stand at the new archive's path. Each case checks the report and
// status, that no temporary file is left, and that the original and any file at
// the new archive's path are unchanged.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packer/packer_fault_fixture.h"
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

const Bytes kOld = {'O', 'L', 'D'};
// Up to the count line, after which a refused run says why.
const std::string kHead = testing_support::report_head_to_count(
    "VANTORIA Type1 File Packer\n", "A.PAK", kArchive.size(), 3);
const std::string kFirstLine = "0001 : FIRST        00000038-00000042 (10) ";
const std::string kBigLine = "0002 : BIG          00000042-000186E2 (100000) ";

TEST_F(PackerFaultTest, DiskFillingMidwayLeavesTheOldFile) {
  const std::string why = mount_tmpfs("mnt", "size=64k");
  if (!why.empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
  testing_support::write_file(scratch_ / "mnt/NEW.PAK", kOld);
  testing_support::write_file(scratch_ / "out/FIRST", kFirst);
  const auto r = run({"A.PAK", "out/", "mnt/NEW.PAK"});
  // The call that failed depends on whether the kernel copies between the
  // files itself.
  const std::string before = kHead + "\n" + kFirstLine + "+\n" + kBigLine +
                             "error: can't write mnt/NEW.PAK: ";
  EXPECT_TRUE(r.out == before + "pwrite: No space left on device\n" ||
              r.out == before + "copy_file_range: No space left on device\n")
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{
                              {"mnt/NEW.PAK", kOld}, {"out/FIRST", kFirst}}));
}

TEST_F(PackerFaultTest, SizeLimitStopsAnInPlaceRebuild) {
  testing_support::write_file(scratch_ / "out/FIRST", kOld);
  const auto r = run({"A.PAK", "out/", "A.PAK"}, [] {
    const struct rlimit limit = {40000, 40000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  const std::string before = kHead +
                             "\n0001 : FIRST        00000038-0000003B (3) +\n" +
                             "0002 : BIG          0000003C-000186DC (100000) "
                             "error: can't write A.PAK: ";
  EXPECT_TRUE(r.out == before + "pwrite: File too large\n" ||
              r.out == before + "copy_file_range: File too large\n")
      << r.out;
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
  testing_support::write_file(scratch_ / "out/FIRST", kFirst);
  const auto r = run({"A.PAK", "out/", "ro/NEW.PAK"});
  EXPECT_EQ(r.out, kHead +
                       "error: can't write ro/NEW.PAK: its directory cannot "
                       "take the new file (open: Read-only file system)\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{
                              {"ro/NEW.PAK", kOld}, {"out/FIRST", kFirst}}));
}

// Nothing but a regular file, or nothing, at the new archive's path is
// replaced, and no link is followed to anything else: a device (/dev/null or,
// through its link, /dev/stdout, as root), a pipe, a directory, a link that
// leads nowhere or in a circle, or the report's own file. Each is refused
// before anything is written.
TEST_F(PackerFaultTest, AnythingButARegularFileAtTheNewPathIsRefused) {
  testing_support::write_file(scratch_ / "out/FIRST", kFirst);
  ASSERT_EQ(::mkfifo((scratch_ / "PIPE").c_str(), 0666), 0);
  fs::create_directory(scratch_ / "DIR");
  const bool device = ::mknod((scratch_ / "NULL").c_str(), S_IFCHR | 0666,
                              ::makedev(1, 3)) == 0;
  fs::create_symlink("NULL", scratch_ / "TO_NULL");
  fs::create_symlink("PIPE", scratch_ / "TO_PIPE");
  fs::create_symlink("DIR", scratch_ / "TO_DIR");
  fs::create_symlink("TO_PIPE", scratch_ / "TO_TO_PIPE");
  fs::create_symlink("NOWHERE", scratch_ / "DANGLING");
  fs::create_symlink("LOOP", scratch_ / "LOOP");
  testing_support::write_file(scratch_ / "REPORT", {});
  fs::create_symlink("REPORT", scratch_ / "TO_REPORT");
  const std::string not_regular = ": it is not a regular file\n";
  const std::string leads =
      ": it leads to something other than a regular file\n";
  const std::string nowhere = ": it is a symbolic link that leads to no file\n";
  const std::string report = ": it is the file the report goes to\n";
  struct Case {
    const char* path;
    std::string why;
  };
  std::vector<Case> cases = {
      {"PIPE", not_regular}, {"DIR", not_regular},  {"TO_PIPE", leads},
      {"TO_DIR", leads},     {"TO_TO_PIPE", leads}, {"DANGLING", nowhere},
      {"LOOP", nowhere},     {"REPORT", report},    {"TO_REPORT", report},
  };
  if (device) {
    cases.push_back({"NULL", not_regular});
    cases.push_back({"TO_NULL", leads});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::file_type type = fs::symlink_status(scratch_ / c.path).type();
    testing_support::ProgramResult r;
    if (std::string(c.path).find("REPORT") != std::string::npos) {
      // The report is sent to REPORT, and read back from it.
      const std::string report_path = (scratch_ / "REPORT").string();
      r = run({"A.PAK", "out/", c.path}, [&report_path] {
        const int fd =
            ::open(report_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
      });
      const Bytes sent = read_file(scratch_ / "REPORT");
      r.out.assign(sent.begin(), sent.end());
    } else {
      r = run({"A.PAK", "out/", c.path});
    }
    EXPECT_EQ(r.out, kHead + "error: can't write " + c.path + c.why);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(fs::symlink_status(scratch_ / c.path).type(), type);
  }
  EXPECT_EQ(read_file(scratch_ / "A.PAK"), kArchive);
  fs::remove(scratch_ / "LOOP");
  std::map<std::string, Bytes> left = files_left();
  left.erase("REPORT");
  left.erase("TO_REPORT");
  EXPECT_EQ(left, (std::map<std::string, Bytes>{{"out/FIRST", kFirst}}));
  if (!device) GTEST_SKIP() << "no device node can be made here";
}

// A symbolic link where an entry's file belongs is none of the divider's
// files, wherever it leads (a secret outside, a file that is there, itself);
// a pipe is not a regular file, and must not make the run wait for a
// writer. Each stops the run before anything is written.
TEST_F(PackerFaultTest, LinkOrPipeWhereAFileBelongsIsRefused) {
  testing_support::write_file(scratch_ / "SECRET", kOld);
  testing_support::write_file(scratch_ / "out/FIRST", kFirst);
  const std::string not_regular =
      kHead + "error: out/BIG for BIG is not a regular file\n";
  for (const char* target : {"../SECRET", "FIRST", "BIG"}) {
    SCOPED_TRACE(target);
    fs::create_symlink(target, scratch_ / "out/BIG");
    const auto r = run({"A.PAK", "out/", "A.PAK"});
    EXPECT_EQ(r.out, not_regular);
    EXPECT_EQ(r.status, 2);
    fs::remove(scratch_ / "out/BIG");
  }
  ASSERT_EQ(::mkfifo((scratch_ / "out/LAST").c_str(), 0666), 0);
  const auto pipe = run({"A.PAK", "out/", "A.PAK"});
  EXPECT_EQ(pipe.out,
            kHead + "error: out/LAST for LAST is not a regular file\n");
  EXPECT_EQ(pipe.status, 2);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{
                              {"SECRET", kOld}, {"out/FIRST", kFirst}}));
}

// A file that is there but may not be read, as the user nobody (root reads
// every file).
TEST_F(PackerFaultTest, SourceThatCannotBeReadStopsBeforeWriting) {
  const std::string no_nobody = prepare_runs_as_nobody();
  if (!no_nobody.empty()) GTEST_SKIP() << no_nobody;
  fs::permissions(scratch_.path(), fs::perms::all);
  fs::permissions(scratch_ / "out", fs::perms::all);
  fs::permissions(scratch_ / "A.PAK", fs::perms::owner_all |
                                          fs::perms::group_read |
                                          fs::perms::others_read);
  testing_support::write_file(scratch_ / "out/BIG", kOld);
  fs::permissions(scratch_ / "out/BIG", fs::perms::none);
  const auto r = run({"A.PAK", "out/", "NEW.PAK"}, [] {
    if (::geteuid() == 0 &&
        (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(126);
    }
  });
  if (r.status == 126) GTEST_SKIP() << "cannot run as the user nobody here";
  EXPECT_EQ(r.out, kHead + "error: can't read out/BIG for BIG\n");
  EXPECT_EQ(r.status, 2);
  // Readable again, for the check of what is left, when the tests run as
  // its owner.
  fs::permissions(scratch_ / "out/BIG", fs::perms::owner_read);
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{{"out/BIG", kOld}}));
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
// temporary file was made and before it could be renamed; read once the
// signal is sent, it ends with its line ended and a last line that says
// that the new archive is unchanged (or was not made).
TEST_F(PackerFaultTest, InterruptLeavesNoTemporaryFile) {
  std::vector<testing_support::NamedEntry> entries;
  for (uint32_t i = 0; i < 255; ++i) {
    entries.push_back({"E" + std::to_string(i), pattern_bytes(4, i)});
  }
  const Bytes many = testing_support::make_type1_archive(entries);
  testing_support::write_file(scratch_ / "MANY.PAK", many);
  testing_support::write_file(scratch_ / "out/E0", kOld);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    const bool existed = signal == SIGTERM || signal == SIGQUIT;
    if (existed) testing_support::write_file(scratch_ / "NEW.PAK", kOld);
    const testing_support::StalledRun stalled =
        testing_support::start_with_stalled_report(
            TRNPACK1_PATH, {"MANY.PAK", "out/", "NEW.PAK"}, scratch_.path());
    const pid_t pid = stalled.pid;
    ASSERT_GE(pid, 0);
    auto temporary_files = [this] {
      std::vector<std::string> found;
      for (const auto& e : fs::directory_iterator(scratch_.path())) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".TRNPACK-") && name.ends_with(".tmp")) {
          found.push_back(name);
        }
      }
      return found;
    };
    for (int waited = 0; temporary_files().empty() && waited < 1000; ++waited) {
      ::usleep(10000);
    }
    ASSERT_EQ(temporary_files().size(), 1u);
    // The temporary file is made before the listing starts: the interrupt
    // is sent once the first line is out, so that it lands inside the
    // listing, where the report is stalled.
    std::string said;
    char buffer[4096];
    while (said.find("\n\n0001 : ") == std::string::npos) {
      const ssize_t n = ::read(stalled.report, buffer, 64);
      ASSERT_GT(n, 0) << said;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_EQ(::kill(pid, signal), 0);
    for (ssize_t n; (n = ::read(stalled.report, buffer, sizeof buffer)) > 0;) {
      said.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(stalled.report);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    const std::string notice =
        existed ? "\nerror: interrupted; NEW.PAK is unchanged\n"
                : "\nerror: interrupted; NEW.PAK was not made\n";
    ASSERT_GT(said.size(), notice.size());
    EXPECT_EQ(said.substr(said.size() - notice.size()), notice);
    // Every line before it is the head or a whole line of the listing,
    // perhaps one ended before its mark.
    std::size_t at = said.find("\n\n0001 : ");
    ASSERT_NE(at, std::string::npos);
    for (at += 2; at < said.size() - notice.size() + 1;) {
      const std::size_t end = said.find('\n', at);
      const std::string line = said.substr(at, end - at);
      EXPECT_TRUE(line.ends_with(") .") || line.ends_with(") +") ||
                  line.ends_with(") "))
          << line;
      at = end + 1;
    }
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
    if (existed) {
      EXPECT_EQ(read_file(scratch_ / "NEW.PAK"), kOld);
      fs::remove(scratch_ / "NEW.PAK");
    } else {
      EXPECT_FALSE(fs::exists(scratch_ / "NEW.PAK"));
    }
    EXPECT_EQ(read_file(scratch_ / "MANY.PAK"), many);
  }
  EXPECT_EQ(files_left(), (std::map<std::string, Bytes>{{"MANY.PAK", many},
                                                        {"out/E0", kOld}}));
}

TEST_F(PackerFaultTest, LinksAtTheNewPathLeadToTheNewArchive) {
  // A hard link to the original keeps the old bytes; a symbolic link at the
  // new archive's path, or a chain of them, stays, and the regular file it
  // leads to (in another directory too) becomes the new archive. The
  // archive rebuilt in place through a link is rebuilt where it lies.
  fs::create_hard_link(scratch_ / "A.PAK", scratch_ / "HARD.PAK");
  fs::create_directory(scratch_ / "elsewhere");
  testing_support::write_file(scratch_ / "elsewhere/TARGET", kOld);
  fs::create_symlink("elsewhere/TARGET", scratch_ / "SOFT.PAK");
  fs::create_symlink("SOFT.PAK", scratch_ / "SOFTER.PAK");
  testing_support::write_file(scratch_ / "out/FIRST", kOld);
  ASSERT_EQ(run({"A.PAK", "out/", "SOFTER.PAK"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(scratch_ / "SOFT.PAK"));
  EXPECT_TRUE(fs::is_symlink(scratch_ / "SOFTER.PAK"));
  const Bytes rebuilt = read_file(scratch_ / "elsewhere/TARGET");
  EXPECT_NE(rebuilt, kOld);
  EXPECT_NE(rebuilt, kArchive);
  EXPECT_EQ(read_file(scratch_ / "A.PAK"), kArchive);
  ASSERT_EQ(run({"A.PAK", "out/", "HARD.PAK"}).status, 0);
  EXPECT_EQ(read_file(scratch_ / "HARD.PAK"), rebuilt);
  EXPECT_EQ(read_file(scratch_ / "A.PAK"), kArchive);

  fs::rename(scratch_ / "A.PAK", scratch_ / "elsewhere/REAL.PAK");
  fs::create_symlink("elsewhere/REAL.PAK", scratch_ / "A.PAK");
  ASSERT_EQ(run({"A.PAK", "out/", "A.PAK"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(scratch_ / "A.PAK"));
  EXPECT_EQ(read_file(scratch_ / "elsewhere/REAL.PAK"), rebuilt);
  for (const auto& entry : fs::directory_iterator(scratch_ / "elsewhere")) {
    EXPECT_EQ(entry.path().filename().string().rfind(".TRNPACK-", 0),
              std::string::npos);
  }
  fs::remove(scratch_ / "A.PAK");
  write_archive();
}

// Root rebuilding another user's archive in place leaves it that user's,
// with its group. An ordinary user may not give a file away: the rebuild
// goes through all the same, and the new archive is that user's.
TEST_F(PackerFaultTest, InPlaceRebuildKeepsTheOwnerWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  const std::string no_nobody = prepare_runs_as_nobody();
  if (!no_nobody.empty()) GTEST_SKIP() << no_nobody;
  testing_support::write_file(scratch_ / "out/FIRST", kOld);
  ASSERT_EQ(::chown((scratch_ / "A.PAK").c_str(), 65534, 65534), 0);
  const auto r = run({"A.PAK", "out/", "A.PAK"});
  ASSERT_EQ(r.status, 0) << r.out;
  struct stat st;
  ASSERT_EQ(::stat((scratch_ / "A.PAK").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);

  // Back to root's, in a directory nobody may write in.
  fs::permissions(scratch_.path(), fs::perms::all);
  fs::permissions(scratch_ / "out", fs::perms::all);
  testing_support::write_file(scratch_ / "A.PAK", kArchive);
  ASSERT_EQ(::chown((scratch_ / "A.PAK").c_str(), 0, 0), 0);
  fs::permissions(scratch_ / "A.PAK", static_cast<fs::perms>(0644));
  const auto as_nobody = run({"A.PAK", "out/", "A.PAK"}, [] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
  });
  EXPECT_EQ(as_nobody.status, 0) << as_nobody.out;
  ASSERT_EQ(::stat((scratch_ / "A.PAK").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // The fixture's check of the archive: what a rebuild with no file gives.
  testing_support::write_file(scratch_ / "A.PAK", kArchive);
}

// On a file system that ignores case (vfat, exfat, ext4 with casefold) the
// divider writes the entries A and a into one file, which then holds a's
// bytes and has one link. A bind mount of out/A on out/a gives the same: two
// names that are two places as text, one file of one link. Its bytes are
// a's alone, so an unedited rebuild must give A its own bytes back.
TEST_F(PackerFaultTest, OneFileOfOneLinkUnderTwoNamesIsOneName) {
  const std::string no_namespace =
      testing_support::enter_private_mount_namespace();
  if (!no_namespace.empty()) GTEST_SKIP() << no_namespace;
  archive_ = testing_support::make_type1_archive(
      {{"A", pattern_bytes(7, 4)}, {"a", pattern_bytes(9, 5)}});
  testing_support::write_file(scratch_ / "out/A", pattern_bytes(9, 5));
  testing_support::write_file(scratch_ / "out/a", {});
  const std::string upper = (scratch_ / "out/A").string();
  const std::string lower = (scratch_ / "out/a").string();
  if (::mount(upper.c_str(), lower.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
  }
  const auto r = run({"A.PAK", "out/", "N.PAK"});
  ::umount2(lower.c_str(), MNT_DETACH);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(scratch_ / "N.PAK"), archive_);
}

// A new archive's name may be as long as the system allows a name to be:
// the temporary file's name fits wherever it does.
TEST_F(PackerFaultTest, LongestNameOfNewArchiveIsWritten) {
  testing_support::write_file(scratch_ / "out/FIRST", kOld);
  for (const std::size_t length : {249u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'N');
    const auto r = run({"A.PAK", "out/", name});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_regular_file(scratch_ / name));
    fs::remove(scratch_ / name);
  }
}

// Another process saves BIG in place over and over, as an editor that
// truncates and then writes does, while the packer reads it: now and then
// (an editor), and without a pause (a program rewriting it). A run takes
// one whole version, read again once when it changed meanwhile, or stops
// saying that BIG changed while being read, with nothing made; with the
// editor it never takes a torn or empty file. A file rewritten without a
// pause is seldom as it was for a whole read, and most runs stop; but its
// writer may wait on the disk's journal behind the packer's own flush,
// where a part of it that does not change while the packer looks cannot be
// told from a whole file: only the stops are checked there.
TEST_F(PackerFaultTest, FileSavedInPlaceWhileReadIsNeverTakenTorn) {
  const std::vector<Bytes> versions = {pattern_bytes(3 << 20, 7),
                                       pattern_bytes((2 << 20) + 5, 9)};
  const fs::path big = scratch_ / "out/BIG";
  // The rebuilds each version gives when nothing disturbs it.
  std::vector<Bytes> rebuilt;
  for (const Bytes& version : versions) {
    testing_support::write_file(big, version);
    ASSERT_EQ(run({"A.PAK", "out/", "NEW.PAK"}).status, 0);
    rebuilt.push_back(read_file(scratch_ / "NEW.PAK"));
    fs::remove(scratch_ / "NEW.PAK");
  }
  const std::string big_path = big.string();
  // Stopped, as soon as the copy shows it or, when the change came later,
  // just before the rename, once the listing is out.
  const std::string listed = kHead + "\n" + kFirstLine + ".\n";
  const std::string stopped =
      "error: out/BIG for BIG changed while being read\n";
  for (const useconds_t pause : {useconds_t{20000}, useconds_t{0}}) {
    SCOPED_TRACE(pause);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      for (;;) {
        for (const Bytes& version : versions) {
          const int fd = ::open(big_path.c_str(), O_WRONLY | O_TRUNC);
          if (fd < 0) ::_exit(1);
          // An editor writes its buffer at once; a program in blocks.
          const std::size_t block = pause > 0 ? version.size() : 1 << 16;
          for (std::size_t done = 0; done < version.size();) {
            const std::size_t n =
                std::min<std::size_t>(version.size() - done, block);
            const ssize_t w = ::write(fd, version.data() + done, n);
            if (w <= 0) ::_exit(1);
            done += static_cast<std::size_t>(w);
          }
          ::close(fd);
          if (pause > 0) ::usleep(pause);
        }
      }
    }
    struct Stop {
      pid_t pid;
      ~Stop() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    } stop{writer};
    int refused = 0;
    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE(round);
      const auto r = run({"A.PAK", "out/", "NEW.PAK"});
      if (r.status == 0) {
        const Bytes made = read_file(scratch_ / "NEW.PAK");
        if (pause > 0) {
          EXPECT_TRUE(made == rebuilt[0] || made == rebuilt[1])
              << "a torn BIG of " << made.size() << " bytes was taken";
        }
        fs::remove(scratch_ / "NEW.PAK");
      } else {
        ++refused;
        EXPECT_TRUE(r.out.starts_with(listed) && r.out.ends_with(stopped))
            << r.out;
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(fs::exists(scratch_ / "NEW.PAK"));
      }
      for (const auto& entry : fs::directory_iterator(scratch_.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind(".TRNPACK-", 0),
                  std::string::npos);
      }
    }
    if (pause == 0) {
      EXPECT_GT(refused, 0);
    }
  }
  // A.PAK's bytes are checked as the test ends; BIG's are the writer's.
  fs::remove(big);
}

// A rebuild holds one source open at a time, so an archive of 255 entries
// each with its file rebuilds under a limit of 16 descriptors as it does
// without one.
TEST_F(PackerFaultTest, ManyFilesNeedFewDescriptors) {
  std::vector<testing_support::NamedEntry> entries;
  for (uint32_t i = 0; i < 255; ++i) {
    entries.push_back({"F" + std::to_string(i), pattern_bytes(1 + i, i)});
  }
  testing_support::write_file(scratch_ / "MANY.PAK",
                              testing_support::make_type1_archive(entries));
  for (uint32_t i = 0; i < 255; ++i) {
    testing_support::write_file(scratch_ / ("out/F" + std::to_string(i)),
                                pattern_bytes(2 + i, 1000 + i));
  }
  const auto free_run = run({"MANY.PAK", "out/", "FREE.PAK"});
  ASSERT_EQ(free_run.status, 0) << free_run.out;
  const auto limited = run({"MANY.PAK", "out/", "LIMITED.PAK"}, [] {
    const struct rlimit limit = {16, 16};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  });
  EXPECT_EQ(limited.status, 0) << limited.out;
  EXPECT_EQ(limited.out.find("error"), std::string::npos) << limited.out;
  EXPECT_EQ(read_file(scratch_ / "LIMITED.PAK"),
            read_file(scratch_ / "FREE.PAK"));
}

}  // namespace
}  // namespace type1
