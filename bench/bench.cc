// Measures TRNCUT1 and TRNCUT2 beside their baselines on the same archives,
// and TRNPACK1 and TRNPACK2 beside the same replacement of an archive by
// hand, and prints one table per workload, the targets and the machine. Run it
// through bench/run.sh, which builds everything and pins the runs to cores.
//
//   bench_driver --bin DIR --scratch DIR --results FILE [--size MIB]
//                [--w5-archives N] [--runs N] [--touch-mib N] [--note TEXT]
//                [--only W1,W5,...] [--compare-bin DIR] [--keep]
//                [--drop-caches]
//
// The archives are made in the scratch directory (archives.h); the outputs
// land beside them, on the same file system. Each workload runs every
// contestant once to warm the page cache and check its outputs, then `--runs`
// more times, the contestants alternating and their order turning from round to
// round. Outputs are deleted and the disk synced outside the timed part.
// --compare-bin runs the programs of another build as contestants of their
// own, "(compared)", in the same rounds.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/archives.h"
#include "bench/machine.h"
#include "bench/options.h"
#include "bench/results.h"
#include "bench/runner.h"
#include "bench/workloads.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const bench::Options o = bench::parse_options(argc, argv);
  fs::remove_all(o.scratch);
  fs::create_directories(o.scratch / "archives");
  bench::Conditions conditions = bench::conditions_before();

  const bench::Archives archives = bench::make_archives(o);
  std::vector<bench::Workload> workloads = bench::make_workloads(archives, o);
  const bench::UsageRss usage = {
      {"TRNCUT1", bench::usage_only_rss(o, "TRNCUT1")},
      {"TRNCUT2", bench::usage_only_rss(o, "TRNCUT2")}};
  for (bench::Workload& w : workloads) bench::run_workload(w, o);
  bench::take_conditions_after(conditions);

  const std::string md = bench::render_results(o, conditions, workloads, usage);
  std::cout << md;
  fs::create_directories(fs::absolute(o.results).parent_path());
  std::ofstream(o.results) << md;
  std::cerr << "bench: results written to " << o.results << "\n";
  if (!o.keep) fs::remove_all(o.scratch);
  return 0;
}
