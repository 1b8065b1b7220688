#ifndef BENCH_OPTIONS_H_
#define BENCH_OPTIONS_H_

// The benchmark driver's command line, and what every part of it shares.

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

inline constexpr uint64_t kMiB = 1024 * 1024;

struct Options {
  std::filesystem::path bin;
  std::filesystem::path scratch;
  std::filesystem::path results;
  uint64_t size_mib = 2048;
  int w5_archives = 1000;
  int runs = 7;
  uint64_t touch_mib = 2048;
  std::string note;
  std::string only;  // workload ids to run, such as "W1,W5"; empty: all
  // Another build of the programs, run beside these in the same rounds (a
  // change measured side by side); empty: none.
  std::filesystem::path compare_bin;
  bool keep = false;
  // The page cache emptied before every run (--drop-caches; root only).
  bool drop_caches = false;
};

// The options of the command line; ends the benchmark (fail) at a word it
// does not know, a missing value or one out of range.
Options parse_options(int argc, char** argv);

// True when the workload `id` is to run (--only).
bool is_wanted(const Options& o, const std::string& id);

// Prints "bench: " and `why` on standard error and ends the benchmark with
// status 1: its figures would mean nothing.
[[noreturn]] void fail(const std::string& why);

// `v` with `digits` digits after the point.
std::string fixed(double v, int digits);

}  // namespace bench

#endif  // BENCH_OPTIONS_H_
