#ifndef BENCH_WORKLOADS_H_
#define BENCH_WORKLOADS_H_

// What is measured: for each workload the archives, the contestants and the
// commands each of them runs.

#include <string>
#include <vector>

#include "bench/archives.h"
#include "bench/options.h"
#include "bench/runner.h"

namespace bench {

// The by-hand contestant of a packing workload: the same durable
// replacement of the archive without a packer.
inline const std::string kByHand = Workload().pack_baseline;

// The workloads --only asks for (all without it), in the order they run:
// W1 to W8 divide `archives`, P1 to P3 rebuild them in place. The packing
// workloads copy their archives here, so only those asked for are made.
std::vector<Workload> make_workloads(const Archives& archives,
                                     const Options& o);

}  // namespace bench

#endif  // BENCH_WORKLOADS_H_
