#ifndef TESTING_SYSCALL_TRACE_H_
#define TESTING_SYSCALL_TRACE_H_

// Runs a program under ptrace and shows a test each system call it makes,
// as the call returns: what no file left behind can show, such as the
// permissions a file had the moment it was created, or a flush made after a
// rename. Linux on x86-64 only.

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct SyscallExit {
  long number = 0;               // as in <sys/syscall.h>
  std::array<long, 6> arg = {};  // the arguments, in order
  long result = 0;               // the return value, or -errno
};

struct TraceResult {
  bool traced = false;  // false: tracing is not to be had here (`why`)
  std::string why;
  int status = -1;  // the exit status, or -1 when the program did not exit
};

// Runs `program` with `args` in `cwd`, standard output and error on
// /dev/null, and calls `on_exit` in this process at every system call's
// return, while the program waits. `in_child` runs in the child before the
// program starts (plain system calls only). The program's own leak check,
// which would trace it too, is turned off.
TraceResult trace_program(
    const std::string& program, const std::vector<std::string>& args,
    const std::filesystem::path& cwd,
    const std::function<void(pid_t, const SyscallExit&)>& on_exit,
    const std::function<void()>& in_child = {});

// What descriptor `fd` of process `pid` is open on, as /proc shows it (a
// path), or "" when it is not open.
std::string descriptor_target(pid_t pid, long fd);

}  // namespace testing_support

#endif  // TESTING_SYSCALL_TRACE_H_
