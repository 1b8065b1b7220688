#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "common/interrupts.h"
#include "common/platform.h"

namespace common {
namespace {

// The interrupts a run cleans up after: Ctrl-C, Ctrl-\, a kill, a closed
// terminal.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the handler removes and prints: fixed buffers, since the handler may
// use only async-signal-safe calls.
char interrupt_path[4096];
struct InterruptText {
  char bytes[2048];
  std::size_t size = 0;
  void set(const std::string& text) {
    size = std::min(text.size(), sizeof bytes);
    std::copy_n(text.begin(), size, bytes);
  }
};
static_assert(sizeof InterruptText{}.bytes <= PIPE_BUF);
InterruptText interrupt_removed;
InterruptText interrupt_kept;
volatile sig_atomic_t interrupt_armed = 0;
volatile sig_atomic_t report_line_open = 0;  // set_report_line_open

// How long the notice waits for room in a pipe nobody reads: every
// interrupt is held back meanwhile, so it must not wait for ever.
inline constexpr int kNoticeWaitMs = 2000;

// Writes all of `size` bytes at `text` to standard output with
// async-signal-safe calls, waiting up to kNoticeWaitMs at a time while a
// pipe (blocking or not) or a terminal has no room; gives up then, and on
// any other error. A notice fits in one pipe buffer (PIPE_BUF), so once
// there is room it goes whole.
void write_from_handler(const char* text, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    const int ready = ::poll(&out, 1, kNoticeWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return;
    const ssize_t n = ::write(STDOUT_FILENO, text + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 ||
               (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      return;
    }
  }
}

// The notice on a line of its own: the report's open line is ended first,
// unless the notice itself begins with a line end.
void write_notice(const InterruptText& notice) {
  if (notice.size == 0) return;
  if (report_line_open && notice.bytes[0] != '\n') write_from_handler("\n", 1);
  write_from_handler(notice.bytes, notice.size);
}

void remove_and_end(int signal) {
  if (interrupt_armed) {
    interrupt_armed = 0;
    const int saved = errno;
    // A name of the run's own that is gone was renamed into place in the
    // moment before the file was disarmed: the entry is whole, and there is
    // nothing to say.
    if (::unlink(interrupt_path) == 0) {
      write_notice(interrupt_removed);
    } else if (errno != ENOENT) {
      write_notice(interrupt_kept);
    }
    errno = saved;
  }
  // With the default action back, let through and raised, the signal ends
  // the program as it would have, and its parent sees that.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  sigset_t self;
  ::sigemptyset(&self);
  ::sigaddset(&self, signal);
  ::sigprocmask(SIG_UNBLOCK, &self, nullptr);
  ::raise(signal);
}

bool handlers_installed = false;
// leave_interrupts_to_host: each thread's own, so that a host's call in one
// thread and a program's run in another do not share it.
thread_local bool interrupts_to_host = false;
// The file a host's call armed (remove_on_interrupt), for remove_armed_file
// alone: no handler reads it, and each thread's call keeps its own.
thread_local std::string host_armed_path;

}  // namespace

InterruptsHeld::InterruptsHeld() {
  sigset_t interrupts;
  ::sigemptyset(&interrupts);
  for (const int signal : kInterrupts) ::sigaddset(&interrupts, signal);
  ::sigprocmask(SIG_BLOCK, &interrupts, &before_);
}

InterruptsHeld::~InterruptsHeld() {
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void arm_removal(const std::string& path, const InterruptNotice& notice) {
  if (interrupts_to_host) {
    host_armed_path = path;
    return;
  }
  interrupt_armed = 0;
  if (!path.empty() && path.size() < sizeof interrupt_path) {
    std::copy(path.begin(), path.end(), interrupt_path);
    interrupt_path[path.size()] = '\0';
    interrupt_removed.set(notice.removed);
    interrupt_kept.set(notice.kept);
    interrupt_armed = 1;
  }
  if (!handlers_installed) {
    handlers_installed = true;
    for (const int signal : kInterrupts) {
      struct sigaction old;
      // A signal the caller chose to ignore (nohup, a background job) stays
      // ignored.
      if (::sigaction(signal, nullptr, &old) != 0 ||
          old.sa_handler == SIG_IGN) {
        continue;
      }
      struct sigaction action = {};
      action.sa_handler = remove_and_end;
      // Another interrupt, the same signal again among them (`timeout`
      // sends it twice, and an impatient user presses Ctrl-C twice), waits
      // until this one has removed the file and said so; it then finds the
      // program ending. The handler puts the default action back itself:
      // SA_RESETHAND would do so as the signal is taken, before the mask
      // holds the next one back, and a second signal sent at once (two
      // kills from a shell) would then end the program there, its part not
      // yet removed.
      ::sigemptyset(&action.sa_mask);
      for (const int other : kInterrupts) ::sigaddset(&action.sa_mask, other);
      action.sa_flags = 0;
      ::sigaction(signal, &action, nullptr);
    }
  }
}

void remove_on_interrupt(const std::string& path,
                         const InterruptNotice& notice) {
  if (interrupts_to_host) {
    host_armed_path = path;
    return;
  }
  // Disarming writes nothing but the flag, which the handler reads whole:
  // it finds the file armed or not, and needs no hold either way.
  if (path.empty() && handlers_installed) {
    interrupt_armed = 0;
    return;
  }
  const InterruptsHeld held;
  arm_removal(path, notice);
}

ArmedRemoval remove_armed_file() {
  if (interrupts_to_host) {
    if (host_armed_path.empty()) return ArmedRemoval::kNoneArmed;
    const std::string path = std::move(host_armed_path);
    host_armed_path.clear();
    return ::unlink(path.c_str()) == 0 ? ArmedRemoval::kRemoved
                                       : ArmedRemoval::kKept;
  }
  const InterruptsHeld held;
  if (!interrupt_armed) return ArmedRemoval::kNoneArmed;
  interrupt_armed = 0;
  return ::unlink(interrupt_path) == 0 ? ArmedRemoval::kRemoved
                                       : ArmedRemoval::kKept;
}

void end_interrupts() {
  if (interrupts_to_host) {
    host_armed_path.clear();
    return;
  }
  interrupt_armed = 0;
  for (const int signal : kInterrupts) ::signal(signal, SIG_IGN);
}

bool leave_interrupts_to_host(bool host) {
  const bool before = interrupts_to_host;
  if (host != before) host_armed_path.clear();
  interrupts_to_host = host;
  return before;
}

void set_report_line_open(bool open) { report_line_open = open ? 1 : 0; }

}  // namespace common
