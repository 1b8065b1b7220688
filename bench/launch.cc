// Runs a list of commands one after another and measures them together:
//
//   bench_launch COMMANDS REPORT RESULT
//
// COMMANDS holds one command a line, its words separated by tabs. Each runs
// with standard input from /dev/null and standard output to REPORT. When all
// have exited 0, or at the first that did not, RESULT gets one line: wall
// seconds, user and system CPU seconds summed over the commands, the largest
// peak RSS in KiB of any one process, and the wait status that ended the list.
//
// A child's peak RSS counts the memory its parent had when it was spawned, so
// the driver, which holds far more than the programs, cannot measure them
// itself: this launcher is kept tiny and starts each command with vfork.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double seconds_of(const struct timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Room for one command naming every archive of W9 (--into).
char line[1 << 20];
constexpr int kMaxWords = 1 << 14;
char* words[kMaxWords];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::FILE* commands = std::fopen(argv[1], "r");
  if (commands == nullptr) return 2;
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (in < 0 || out < 0) return 2;

  double user = 0, sys = 0;
  long peak = 0;
  int status = 0;
  const double start = now();
  while (status == 0 && std::fgets(line, sizeof line, commands) != nullptr) {
    const std::size_t end = std::strcspn(line, "\n");
    if (line[end] != '\n' && !std::feof(commands)) return 2;  // too long
    line[end] = '\0';
    int n = 0;
    for (char* word = std::strtok(line, "\t"); word != nullptr;
         word = std::strtok(nullptr, "\t")) {
      if (n == kMaxWords - 1) return 2;  // too many words to run as given
      words[n++] = word;
    }
    if (n == 0) continue;
    words[n] = nullptr;
    const pid_t pid = vfork();
    if (pid == 0) {
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      execvp(words[0], words);
      _exit(127);
    }
    struct rusage ru;
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return 2;
    user += seconds_of(ru.ru_utime);
    sys += seconds_of(ru.ru_stime);
    if (ru.ru_maxrss > peak) peak = ru.ru_maxrss;
  }
  const double wall = now() - start;
  std::FILE* result = std::fopen(argv[3], "w");
  if (result == nullptr) return 2;
  std::fprintf(result, "%.6f %.6f %.6f %ld %d\n", wall, user, sys, peak,
               status);
  return std::fclose(result) == 0 ? 0 : 2;
}
