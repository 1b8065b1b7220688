#ifndef BENCH_RESULTS_H_
#define BENCH_RESULTS_H_

// The report: the machine and what else ran on it, the method, one table per
// workload and the targets, in Markdown.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/options.h"
#include "bench/runner.h"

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

// The programs' peak RSS when they only print their usage, by name.
using UsageRss = std::map<std::string, long>;

// The whole report of `workloads`, run under `o`.
std::string render_results(const Options& o, const Conditions& c,
                           const std::vector<Workload>& workloads,
                           const UsageRss& usage);

}  // namespace bench

#endif  // BENCH_RESULTS_H_
