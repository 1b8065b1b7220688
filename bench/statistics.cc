/*
 * Reduces samples to the report's figures, with no state kept between calls. Ratios are formed
 * round by round before anything is sorted, since sorting loses which round a value came from. The
 * median and the interval then sort copies of their own, so a caller's list keeps its order.
 */
#include "bench/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace bench {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::vector<double> paired_ratios(const Contestant& a, const Contestant& b,
                                  double Sample::*time) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.samples.size() && i < b.samples.size(); ++i) {
    if (b.samples[i].*time > 0) {
      ratios.push_back(a.samples[i].*time / b.samples[i].*time);
    }
  }
  return ratios;
}

// Needs at least one round in which `b` has a positive wall time, or median() gets an empty list.
double paired_median(const Contestant& a, const Contestant& b) {
  return median(paired_ratios(a, b));
}

std::optional<std::pair<double, double>> median_interval(
    std::vector<double> ratios) {
  const std::size_t n = ratios.size();
  // `term` is the chance that exactly j of n rounds fall under the median,
  // `below` that at most j do.
  double term = std::pow(0.5, static_cast<double>(n));
  double below = 0;
  std::size_t k = 0;
  // For n = 8 the doubled tail is 0.008 at j = 0 and 0.070 at j = 1, but 0.289 at j = 2, so k
  // stays 2 and the range is the 2nd to the 7th ratio.
  for (std::size_t j = 0; j < n / 2; ++j) {
    below += term;
    if (2 * below > 0.10) break;
    k = j + 1;
    // Steps from C(n, j) to C(n, j + 1) without factorials.
    term = term * static_cast<double>(n - j) / static_cast<double>(j + 1);
  }
  if (k == 0) return std::nullopt;
  std::sort(ratios.begin(), ratios.end());
  return std::pair(ratios[k - 1], ratios[n - k]);
}

PairedVerdict judge_paired(const std::vector<double>& ratios, double limit) {
  const double m = median(ratios);
  return {m, median_interval(ratios), m <= limit};
}

Summary summarise(const std::vector<Sample>& samples) {
  std::vector<double> wall, user, sys;
  Summary s{};
  for (const Sample& x : samples) {
    wall.push_back(x.wall);
    user.push_back(x.user);
    sys.push_back(x.sys);
    s.peak_rss_kib = std::max(s.peak_rss_kib, x.peak_rss_kib);
  }
  s.wall_median = median(wall);
  s.wall_min = *std::min_element(wall.begin(), wall.end());
  s.wall_max = *std::max_element(wall.begin(), wall.end());
  s.user = median(user);
  s.sys = median(sys);
  return s;
}

}  // namespace bench
