#ifndef BENCH_RESULTS_H_
#define BENCH_RESULTS_H_

// The report: the machine and what else ran on it, the method, one table per
// workload and the targets, in Markdown.

#include <map>
#include <string>
#include <vector>

#include "bench/machine.h"
#include "bench/options.h"
#include "bench/runner.h"

namespace bench {

// The programs' peak RSS when they only print their usage, by name.
using UsageRss = std::map<std::string, long>;

// The whole report of `workloads`, run under `o`.
std::string render_results(const Options& o, const Conditions& c,
                           const std::vector<Workload>& workloads,
                           const UsageRss& usage);

}  // namespace bench

#endif  // BENCH_RESULTS_H_
