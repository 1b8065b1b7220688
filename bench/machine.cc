/*
 * Gathers facts about the machine from /proc and the scheduler. Two snapshots of the per-CPU
 * counters, one before the runs and one after, are kept in Conditions, and other_load subtracts
 * them, so both must be taken before it is called. The other functions read their source afresh at
 * each call.
 */
#include "bench/machine.h"

#include <sched.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "bench/options.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

std::string read_first_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Busy and total jiffies per CPU, from /proc/stat.
CpuTimes cpu_times() {
  CpuTimes out;
  std::ifstream in("/proc/stat");
  for (std::string line; std::getline(in, line);) {
    // The line "cpu" without a number sums all CPUs; a digit in fourth place picks out the single
    // ones.
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || !isdigit(line[3])) {
      continue;
    }
    std::istringstream fields(line.substr(3));
    int cpu;
    fields >> cpu;
    std::vector<uint64_t> v;
    for (uint64_t x; fields >> x;) v.push_back(x);
    uint64_t total = 0;
    for (uint64_t x : v) total += x;
    // Fields 3 and 4 are idle and iowait; time spent waiting for the disk counts as not busy.
    const uint64_t idle = v.size() > 4 ? v[3] + v[4] : 0;
    out[cpu] = {total - idle, total};
  }
  return out;
}

std::string utc_now() {
  const std::time_t t = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
  return text;
}

}  // namespace

Conditions conditions_before() {
  Conditions c;
  c.load_before = cpu_times();
  c.started = utc_now();
  c.loadavg_before = read_first_line("/proc/loadavg");
  return c;
}

void take_conditions_after(Conditions& c) {
  c.loadavg_after = read_first_line("/proc/loadavg");
  c.load_after = cpu_times();
}

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0)
      return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

std::string file_system_of(const fs::path& path) {
  // Links are resolved first, as the match below compares text. canonical() throws when the path
  // does not exist, so ask before the directory is removed.
  const std::string target = fs::canonical(path).string();
  std::ifstream in("/proc/self/mounts");
  std::string best_dir, best;
  for (std::string dev, dir, type, options, rest;
       in >> dev >> dir >> type >> options;) {
    std::getline(in, rest);
    // The prefix has to end at a path separator: /data is above /data/x but not above /database.
    const bool above = target.rfind(dir, 0) == 0 &&
                       (dir == "/" || target.size() == dir.size() ||
                        target[dir.size()] == '/');
    // On equal length the later line wins, because a later mount on the same directory hides the
    // earlier one.
    if (above && dir.size() >= best_dir.size()) {
      best_dir = dir;
      best = type + " (" + dev + " on " + dir + "; " + options + ")";
    }
  }
  return best.empty() ? "unknown" : best;
}

std::string pinned_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "unknown";
  std::string out;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    std::size_t last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    if (!out.empty()) out += ",";
    out += std::to_string(cpu);
    if (last > cpu) {
      out += '-';
      out += std::to_string(last);
    }
    // Resumes after the run just written: CPUs 0, 1, 2, 3 and 8 give "0-3", then "8".
    cpu = last;
  }
  return out;
}

std::string other_load(const CpuTimes& a, const CpuTimes& b) {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::string out;
  for (const auto& [cpu, end] : b) {
    const auto it = a.find(cpu);
    if (it == a.end() || CPU_ISSET(static_cast<std::size_t>(cpu), &set)) {
      continue;
    }
    const double total = static_cast<double>(end.second - it->second.second);
    const double busy = static_cast<double>(end.first - it->second.first);
    // The counters only have meaning as differences: 80 busy of 1000 jiffies gives "8 %". An
    // unchanged total is skipped, which avoids dividing by zero.
    if (total > 0 && busy / total > 0.05) {
      out += (out.empty() ? "" : ", ") + std::string("cpu ") +
             std::to_string(cpu) + " " + fixed(100 * busy / total, 0) + " %";
    }
  }
  return out.empty() ? "none above 5 %" : out;
}

}  // namespace bench
