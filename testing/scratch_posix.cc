/*
 * These helpers run a program under test in a forked child and set up what it meets: redirected
 * files, signal actions, small pipes, terminals, device nodes, other users. Each launcher builds
 * its argument strings before the fork, so the child has little left to do but system calls before
 * it executes the program. Setup failures in the child cannot throw across the process boundary
 * and show up only as exit statuses. start_reporting_to and start_with_stalled_report are layers
 * over start_interruptible, while run_program_on_terminal goes through run_program and its child
 * hook.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "testing/scratch.h"
#include "testing/scratch_platform.h"

namespace testing_support {

namespace fs = std::filesystem;

fs::path path_from_text(const std::string& text) { return text; }

fs::path make_unique_directory(const fs::path& parent) {
  // mkdtemp overwrites the six X characters in this buffer, so the string must be writable and
  // afterwards holds the name really created.
  std::string templ = (parent / "divider-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return templ;
}

int run_redirected(const std::string& program,
                   const std::vector<std::string>& args, const fs::path& cwd,
                   const fs::path& out, const fs::path& err,
                   const std::function<void()>& in_child) {
  const std::string out_path = out.string();
  const std::string err_path = err.string();
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers lead into the strings of `words`, which must stay unchanged until execv; the
  // closing null marks the end of the list.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Opened before the chdir below, so relative report paths are resolved in the caller's
    // directory and not in `cwd`.
    const int out_fd =
        ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd =
        ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 ||
        ::dup2(err_fd, 2) < 0 || ::chdir(cwd.c_str()) != 0) {
      ::_exit(127);
    }
    // Runs after the redirection and the chdir, so a hook can replace descriptor 1 again, as
    // run_program_on_terminal does, and its relative paths start from `cwd`.
    if (in_child) in_child();
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // An exit with 2 gives 2, and a death by SIGKILL gives -1. A failed setup or execv gives 127,
  // the same as a program that exits with 127 itself.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

void in_directory(const fs::path& dir, const std::function<void()>& run) {
  // A descriptor leads back even if the directory is renamed while `run` works, which a saved path
  // would not.
  const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0) throw std::runtime_error("cannot hold the current directory");
  if (::chdir(dir.c_str()) != 0) {
    ::close(home);
    throw std::runtime_error("cannot change into " + dir.string());
  }
  run();
  const bool back = ::fchdir(home) == 0;
  ::close(home);
  if (!back) throw std::runtime_error("cannot return to the directory");
}

int start_interruptible(const std::string& program,
                        const std::vector<std::string>& args,
                        const fs::path& cwd, int out, int ignored) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // An ignored signal stays ignored across execv, so without this reset the program would
    // inherit whatever the test runner ignores.
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
    // Must follow the loop, which would otherwise set `ignored` back to its default when it is one
    // of those four.
    if (ignored != 0) ::signal(ignored, SIG_IGN);
    const struct rlimit no_core = {0, 0};  // SIGQUIT would dump one
    ::setrlimit(RLIMIT_CORE, &no_core);
    // dup2 leaves descriptor 1 without the close-on-exec flag, so an `out` opened with O_CLOEXEC
    // still reaches the program, but only as standard output. Status 126 means this setup failed,
    // 127 that execv did.
    if (::chdir(cwd.c_str()) != 0 || ::dup2(out, 1) < 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

int start_reporting_to(const std::string& program,
                       const std::vector<std::string>& args,
                       const fs::path& cwd, const fs::path& report) {
  const int out =
      ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return -1;
  const int pid = start_interruptible(program, args, cwd, out);
  ::close(out);
  return pid;
}

StalledRun start_with_stalled_report(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const fs::path& cwd, int ignored) {
  // Neither end may stay open in the program but as its standard output:
  // its own reading end would keep a full pipe from ever failing the writes
  // it blocks on.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The kernel may round the size up and returns the capacity it set, so anything but 4096 is
  // refused.
  if (::fcntl(report[1], F_SETPIPE_SZ, 4096) != 4096) {
    ::close(report[0]);
    ::close(report[1]);
    throw std::runtime_error("the pipe cannot be made 4096 bytes");
  }
  int pid = -1;
  try {
    pid = start_interruptible(program, args, cwd, report[1], ignored);
  } catch (...) {
    ::close(report[0]);
    ::close(report[1]);
    throw;
  }
  ::close(report[1]);
  return {pid, report[0]};
}

std::string native_report(std::string report) { return report; }

std::vector<std::size_t> long_path_lengths(const fs::path& root,
                                           std::size_t tail) {
  // Counts the root, one "/" and the tail. With a root of 20, a tail of 30 and a PATH_MAX of 4096,
  // `used` is 51 and the long length 4044: 4095 characters in all, leaving one for the terminating
  // null.
  const std::size_t used = root.string().size() + 1 + tail;
  if (used + 4000 >= PATH_MAX) return {300};
  return {300, PATH_MAX - 1 - used};
}

std::string make_full_device(const fs::path& path) {
  // The full device's numbers on Linux.
  if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    return std::string("cannot make a device node here: ") +
           std::strerror(errno);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  const int open_error = errno;
  // Making the node proves little, so one byte is written: only a failure with ENOSPC counts as a
  // full device. Any other outcome removes the node again.
  const bool full = fd >= 0 && ::write(fd, "x", 1) < 0 && errno == ENOSPC;
  if (fd >= 0) ::close(fd);
  if (full) return "";
  ::unlink(path.c_str());
  return fd < 0 ? std::string(
                      "a device node made here cannot be opened "
                      "(a file system mounted nodev?): ") +
                      std::strerror(open_error)
                : "a device node made here is not the full device";
}

bool user_can_reach(unsigned uid, const fs::path& path) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The group goes first, because a process that has given up root may no longer change it. The
    // same number serves as user and group.
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    ::_exit(::access(path.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string copy_program_for_user(const std::string& program, unsigned uid,
                                  const fs::path& dir, std::string& why) {
  const fs::perms open_to_all = static_cast<fs::perms>(0755);
  const fs::path copy = dir / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, open_to_all);
  fs::permissions(dir, open_to_all);
  // Checked after the modes are widened, since the answer then depends on the directories above
  // `dir`. `why` is left untouched on success.
  if (!user_can_reach(uid, copy)) {
    why = "the user " + std::to_string(uid) + " cannot reach " + dir.string() +
          " (the temporary directory, TMPDIR, is private)";
    return "";
  }
  return copy.string();
}

ProgramResult run_program_on_terminal(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const fs::path& cwd) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal to be had");
  }
  const char* name = ::ptsname(master);
  const int terminal = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  struct termios mode;
  if (terminal < 0 || ::tcgetattr(terminal, &mode) != 0) {
    ::close(master);
    throw std::runtime_error("cannot open the pseudo-terminal");
  }
  // Raw: the bytes arrive as the program wrote them, "\n" not made "\r\n".
  ::cfmakeraw(&mode);
  ::tcsetattr(terminal, TCSANOW, &mode);
  // Read while the program runs, so that a long report never fills the
  // terminal's buffer; the read ends once no one holds the terminal open.
  std::string shown;
  std::thread reader([&shown, master] {
    char block[4096];
    for (;;) {
      const ssize_t n = ::read(master, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      // On Linux the read fails with EIO once the last holder of the terminal side has closed it,
      // so an error here is also the normal end.
      if (n <= 0) break;
      shown.append(block, static_cast<std::size_t>(n));
    }
  });
  ProgramResult result;
  try {
    // Replaces the output file that run_redirected put on descriptor 1, so the program's output
    // goes to the terminal.
    result = run_program(program, args, cwd, [terminal] {
      if (::dup2(terminal, 1) < 0) ::_exit(126);
    });
  } catch (...) {
    ::close(terminal);
    reader.join();
    ::close(master);
    throw;
  }
  ::close(terminal);
  // Joining works only after this process has closed its own `terminal`; while that is open the
  // reader would block for ever. `shown` belongs to the reader until the join.
  reader.join();
  ::close(master);
  result.out = shown;
  return result;
}

std::string missing_directory_reason() {
  return std::string("open: ") + std::strerror(ENOENT);
}

}  // namespace testing_support
