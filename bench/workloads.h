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

// What a contestant's name ends with when it runs the programs of
// --compare-bin: the contestant of these programs' name and this.
inline const std::string kCompared = " (compared)";

// The workloads --only asks for (all without it), in the order they run:
// W1 to W9 divide `archives`; P1 to P3 and P5 to P7 rebuild them in place, P4
// rebuilds archives of its own. The packing workloads copy or make their
// archives here, so only those asked for are made. With --compare-bin every
// workload has a contestant of the other build's program (kCompared).
std::vector<Workload> make_workloads(const Archives& archives,
                                     const Options& o);

}  // namespace bench

#endif  // BENCH_WORKLOADS_H_
