#include "bench/runner.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>

extern char** environ;

namespace bench {
namespace {

namespace fs = std::filesystem;

// Runs `command` and waits for it. Returns its wait status.
int spawn_and_wait(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) !=
      0) {
    fail("cannot start " + command[0]);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) fail("waitpid failed");
  return status;
}

// Writes `commands` for bench_launch: one a line, words split by tabs.
void write_commands(const fs::path& path,
                    const std::vector<std::vector<std::string>>& commands) {
  std::ofstream out(path);
  for (const std::vector<std::string>& command : commands) {
    for (std::size_t i = 0; i < command.size(); ++i) {
      if (command[i].find_first_of("\t\n") != std::string::npos) {
        fail("a tab or newline in " + command[i]);
      }
      out << (i ? "\t" : "") << command[i];
    }
    out << "\n";
  }
  if (!out) fail("cannot write " + path.string());
}

// Runs the commands in `commands_file` one after another through
// bench_launch, standard output to `report`, and returns their figures.
// Exits the benchmark when a command ends with another wait status than
// `expected`: its figures would mean nothing.
Sample run_commands(const Options& o, const fs::path& commands_file,
                    const fs::path& report, int expected = 0) {
  const fs::path result = o.scratch / "result.txt";
  const int status =
      spawn_and_wait({(o.bin / "bench_launch").string(), commands_file.string(),
                      report.string(), result.string()});
  Sample s;
  int ended = -1;
  std::ifstream in(result);
  if (status != 0 ||
      !(in >> s.wall >> s.user >> s.sys >> s.peak_rss_kib >> ended)) {
    fail("bench_launch failed on " + commands_file.string());
  }
  if (ended != expected) {
    fail("a command in " + commands_file.string() + " ended with status " +
         std::to_string(ended));
  }
  return s;
}

// Touches every page of `mib` MiB and gives it back, so that the pages the
// next run gets are ones the host has already handed over.
void touch_memory(uint64_t mib) {
  if (mib == 0) return;
  const std::size_t n = mib * kMiB;
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) fail("cannot map memory to touch");
  auto* bytes = static_cast<volatile char*>(p);
  for (std::size_t i = 0; i < n; i += 4096) bytes[i] = 1;
  munmap(p, n);
}

uint64_t bytes_under(const fs::path& dir) {
  uint64_t total = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

// Empties the page cache, so that the next run reads everything from the
// disk; needs root.
void drop_caches() {
  std::ofstream control("/proc/sys/vm/drop_caches");
  control << "3\n";
  control.close();
  if (!control) fail("cannot drop the caches (/proc/sys/vm/drop_caches)");
}

void empty_dir(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

}  // namespace

std::string file_name_of(std::string name) {
  for (char& c : name) {
    if (c == ' ' || c == '/' || c == '>') c = '_';
  }
  return name;
}

void run_workload(Workload& w, const Options& o) {
  std::cerr << "bench: " << w.id << ": " << w.title << "\n";
  const fs::path report = o.scratch / "report.txt";
  const auto start = std::chrono::steady_clock::now();
  if (w.set_up) w.set_up();
  fs::create_directories(o.scratch / "commands");
  for (Contestant& c : w.contestants) {
    fs::create_directories(c.dest);
    c.commands_file =
        o.scratch / "commands" / (w.id + "-" + file_name_of(c.name) + ".txt");
    write_commands(c.commands_file, c.commands);
  }
  // Outputs that stay must be there before the first run: every contestant
  // writes them once.
  if (!w.fresh_outputs) {
    for (Contestant& c : w.contestants) {
      if (c.fresh_outputs) continue;
      if (c.before_run) c.before_run();
      run_commands(o, c.commands_file, c.report_to_null ? "/dev/null" : report);
    }
  }
  const std::size_t n = w.contestants.size();
  for (int round = 0; round <= o.runs; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      Contestant& c = w.contestants[(k + static_cast<std::size_t>(round)) % n];
      if (c.before_run) c.before_run();
      sync();
      if (o.drop_caches) drop_caches();
      touch_memory(std::min(o.touch_mib, w.touch_cap_mib));
      const Sample s = run_commands(o, c.commands_file,
                                    c.report_to_null ? "/dev/null" : report);
      if (round == 0) {
        const uint64_t got = bytes_under(c.dest);
        if (got != c.expect_bytes) {
          fail(w.id + " " + c.name + " wrote " + std::to_string(got) +
               " bytes, not " + std::to_string(c.expect_bytes));
        }
      } else {
        c.samples.push_back(s);
      }
      if (w.fresh_outputs || c.fresh_outputs) empty_dir(c.dest);
    }
  }
  std::cerr << "bench: " << w.id << " took "
            << fixed(std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - start)
                         .count(),
                     1)
            << " s\n";
  // What one workload leaves would add up over them all to many times the
  // archives' size.
  if (!o.keep) {
    for (const Contestant& c : w.contestants) fs::remove_all(c.dest);
  }
}

void run_quietly(const std::vector<std::string>& command) {
  std::vector<std::string> quiet = {"sh", "-c", "exec \"$@\" > /dev/null",
                                    "quiet"};
  quiet.insert(quiet.end(), command.begin(), command.end());
  const int status = spawn_and_wait(quiet);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail(command[0] + " failed on " + command.back());
  }
}

long usage_only_rss(const Options& o, const std::string& program) {
  const fs::path commands = o.scratch / ("usage-" + program + ".txt");
  write_commands(commands, {{(o.bin / program).string()}});
  long peak = 0;
  for (int i = 0; i < 7; ++i) {
    const int exit_status_2 = 2 << 8;
    peak = std::max(
        peak, run_commands(o, commands, o.scratch / "report.txt", exit_status_2)
                  .peak_rss_kib);
  }
  return peak;
}

}  // namespace bench
