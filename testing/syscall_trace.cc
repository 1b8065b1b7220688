/*
 * Runs one program under ptrace and hands the caller each of its system calls as it returns. The
 * child asks to be traced, stops itself and execs; the parent then resumes it from stop to stop,
 * sorting call stops, the exec's own stop and signals. The caller's function runs while the
 * program is held, so descriptor_target can look up a descriptor there before the program goes on
 * to close it.
 */
#include "testing/syscall_trace.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace testing_support {

namespace fs = std::filesystem;

TraceResult trace_program(
    const std::string& program, const std::vector<std::string>& args,
    const fs::path& cwd,
    const std::function<void(pid_t, const SyscallExit&)>& on_exit,
    const std::function<void()>& in_child) {
  TraceResult result;
#if !defined(__linux__) || !defined(__x86_64__)
  result.why = "system calls are traced on Linux on x86-64 only";
  return result;
#else
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string dir = cwd.string();

  const pid_t pid = ::fork();
  if (pid < 0) {
    result.why = "fork failed";
    return result;
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
        ::chdir(dir.c_str()) != 0) {
      ::_exit(127);
    }
    // LeakSanitizer stops the world with ptrace, which a traced process
    // cannot have.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    // The hook runs before tracing is asked for, so its calls are not reported.
    if (in_child) in_child();
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
    ::raise(SIGSTOP);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    result.why = WIFEXITED(status) && WEXITSTATUS(status) == 125
                     ? "ptrace is not allowed here"
                     : "the child did not stop";
    if (!WIFEXITED(status)) ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return result;
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
  result.traced = true;
  // The SIGSTOP is seen after raise's own call has returned, so the first call stop is an entry.
  bool in_call = false;
  int deliver = 0;
  for (;;) {
    // A signal taken at the last stop reaches the program only by being passed here; it is then
    // cleared so that it arrives once.
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0) break;
    deliver = 0;
    if (::waitpid(pid, &status, 0) != pid) break;
    if (WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
      return result;
    }
    if (WIFSIGNALED(status)) return result;
    if (!WIFSTOPPED(status)) continue;
    const int signal = WSTOPSIG(status);
    // PTRACE_O_TRACESYSGOOD adds 0x80 to call stops: SIGTRAP is 5, so they show 133, and a plain
    // SIGTRAP is passed on to the program.
    if (signal == (SIGTRAP | 0x80)) {
      in_call = !in_call;
      if (in_call) continue;
      struct user_regs_struct regs;
      if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) continue;
      SyscallExit call;
      // By now rax holds the result; the call's number survives in orig_rax.
      call.number = static_cast<long>(regs.orig_rax);
      call.arg = {static_cast<long>(regs.rdi), static_cast<long>(regs.rsi),
                  static_cast<long>(regs.rdx), static_cast<long>(regs.r10),
                  static_cast<long>(regs.r8),  static_cast<long>(regs.r9)};
      call.result = static_cast<long>(regs.rax);
      on_exit(pid, call);
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      // The exec's own stop, between the call's entry and its return.
    } else {
      deliver = signal;
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return result;
#endif
}

std::string descriptor_target(pid_t pid, long fd) {
  const std::string link =
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  std::error_code error;
  // A closed descriptor sets `error` instead of throwing. A pipe reads as pipe:[number], not as a
  // path.
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string() : target.string();
}

}  // namespace testing_support
