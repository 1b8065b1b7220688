#ifndef BENCH_MACHINE_H_
#define BENCH_MACHINE_H_

// What the report says of the machine: its CPU, the cores the runs are
// pinned to, the file system under the outputs, and what else ran on it
// while the benchmark did.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace bench {

// Busy and total jiffies per CPU.
using CpuTimes = std::map<int, std::pair<uint64_t, uint64_t>>;

// What the machine was doing before the runs and after them.
struct Conditions {
  std::string started;  // when the benchmark began, in UTC
  std::string loadavg_before;
  CpuTimes load_before;
  std::string loadavg_after;
  CpuTimes load_after;
};

// Conditions with the "before" half taken now.
Conditions conditions_before();

// Takes the "after" half of `c` now.
void take_conditions_after(Conditions& c);

// The CPU's model name, or "unknown".
std::string cpu_model();

// The file system that holds `path`: the longest mount point above it, with
// its mount options, which can decide what removing a file costs (online
// discard, for one); "unknown" when none is found.
std::string file_system_of(const std::filesystem::path& path);

// The cores this process may run on, as "0-3,8".
std::string pinned_cpus();

// "cpu N: P %" for every CPU outside the pinned set that was busier than 5 %
// between the readings `before` and `after`.
std::string other_load(const CpuTimes& before, const CpuTimes& after);

}  // namespace bench

#endif  // BENCH_MACHINE_H_
