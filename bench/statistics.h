#ifndef BENCH_STATISTICS_H_
#define BENCH_STATISTICS_H_

// What the report makes of the samples: medians, the ratios of two
// contestants' times round by round, and the range that decides whether a
// target is met by the program or only by the machine's noise.

#include <optional>
#include <utility>
#include <vector>

#include "bench/runner.h"

namespace bench {

// The middle value of `v`, or the mean of the middle two when their count
// is even. `v` must not be empty.
double median(std::vector<double> v);

// The ratios of `a`'s times to `b`'s in the same round, wall time or system
// time, over the rounds both have: runs made side by side share the load of
// the moment, which a shared machine changes from minute to minute. A round
// in which `b` took no time by the clock asked for (system time in a small
// run) has no ratio.
std::vector<double> paired_ratios(const Contestant& a, const Contestant& b,
                                  double Sample::*time = &Sample::wall);

// The median of paired_ratios(a, b) by wall time.
double paired_median(const Contestant& a, const Contestant& b);

// A range that holds the median of the ratios' distribution with a chance of
// at least 90 %, from their order alone: the k-th smallest and the k-th
// largest of n ratios, k as large as the binomial tails allow. nullopt when
// the rounds are too few for one (under 5).
std::optional<std::pair<double, double>> median_interval(
    std::vector<double> ratios);

// Paired ratios held to a target.
struct PairedVerdict {
  double median;
  std::optional<std::pair<double, double>> range;  // as median_interval
  bool met;  // the median is at most the limit
};

// The verdict on `ratios` against `limit`. `ratios` must not be empty.
PairedVerdict judge_paired(const std::vector<double>& ratios, double limit);

// One contestant's samples: wall time median and extremes, the user and
// system time medians and the largest peak RSS.
struct Summary {
  double wall_median, wall_min, wall_max, user, sys;
  long peak_rss_kib;
};

// `samples` must not be empty.
Summary summarise(const std::vector<Sample>& samples);

}  // namespace bench

#endif  // BENCH_STATISTICS_H_
