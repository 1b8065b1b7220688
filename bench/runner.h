#ifndef BENCH_RUNNER_H_
#define BENCH_RUNNER_H_

// The timed part: each workload's contestants run through bench_launch,
// which measures them, in alternating order, outside the driver's own
// footprint.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/options.h"

namespace bench {

struct Sample {
  double wall = 0;  // seconds
  double user = 0;
  double sys = 0;
  long peak_rss_kib = 0;
};

struct Contestant {
  std::string name;
  std::filesystem::path dest;
  std::vector<std::vector<std::string>> commands;
  std::filesystem::path commands_file;
  bool report_to_null = false;  // standard output to /dev/null, not a file
  uint64_t expect_bytes = 0;    // under `dest` after a run
  bool is_program = false;
  // Outputs deleted after every run even where the workload keeps them.
  bool fresh_outputs = false;
  // Called before each of its runs, outside the timed part; may be empty.
  std::function<void()> before_run = nullptr;
  // One per counted round, in the rounds' order: the i-th samples of a
  // workload's contestants were taken in the same round, under the same
  // load of the moment.
  std::vector<Sample> samples;
};

struct Workload {
  std::string id;
  std::string title;
  std::vector<Contestant> contestants;
  bool fresh_outputs = true;  // false: outputs stay for the next run
  // At most this much memory is touched before each run: a workload that
  // writes little needs few fresh pages.
  uint64_t touch_cap_mib = UINT64_MAX;
  bool packing = false;  // a packer against the same replacement by hand
  // Makes what the contestants work on, when the workload is about to run;
  // may be empty.
  std::function<void()> set_up = nullptr;
  // Packing: the contestant the packer is measured against, and the most
  // the ratio may be.
  std::string pack_baseline = "cp, sync, mv";
  double pack_limit = 1.10;
  // Not empty: a division measured against this contestant alone (the
  // shell loop of W9), which the program must beat.
  std::string loop_baseline = {};
};

// A contestant's name made fit for a file name.
std::string file_name_of(std::string name);

// Runs every contestant of `w` once to warm the page cache and check the
// bytes it wrote, then --runs times more, each run's figures added to its
// samples. Ends the benchmark when a contestant fails or writes other than
// its expect_bytes.
void run_workload(Workload& w, const Options& o);

// Runs `command` with standard output on /dev/null. Ends the benchmark when
// it cannot be started or ends with another status than 0.
void run_quietly(const std::vector<std::string>& command);

// The program's peak RSS when it only prints its usage: its own footprint.
long usage_only_rss(const Options& o, const std::string& program);

}  // namespace bench

#endif  // BENCH_RUNNER_H_
