#include "bench/statistics.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace bench {
namespace {

Contestant with_walls(const std::vector<double>& walls) {
  Contestant c;
  for (double w : walls) c.samples.push_back({w, 0, 0, 0});
  return c;
}

// The verdict on a target, which the report prints as met or missed: the
// median of the paired ratios against the limit, and beside it the range of
// order statistics that holds the true median.
TEST(PairedVerdictTest, MedianRangeAndTarget) {
  using Range = std::optional<std::pair<double, double>>;
  struct Case {
    const char* what;
    std::vector<double> ratios;
    double limit;
    double median;
    Range range;
    bool met;
  };
  const Case cases[] = {
      // Five rounds are the fewest with a range; it spans them all.
      {"odd count", {1.3, 0.9, 1.1, 1.0, 1.2}, 1.15, 1.1, {{0.9, 1.3}}, true},
      // Of eight, the middle two are averaged and the range drops the
      // extremes at both ends.
      {"even count",
       {1.08, 1.0, 1.4, 1.12, 0.7, 1.2, 1.05, 1.3},
       1.15,
       1.1,
       {{1.0, 1.3}},
       true},
      {"ties at the median",
       {1.2, 1.0, 1.2, 1.2, 0.9},
       1.15,
       1.2,
       {{0.9, 1.2}},
       false},
      {"a median on the limit meets it",
       {1.1, 1.1, 1.1, 1.1, 1.1, 1.1, 1.1},
       1.1,
       1.1,
       {{1.1, 1.1}},
       true},
      // The range straddles the limit: met, but by the machine's noise.
      {"a range across the limit",
       {1.0, 1.12, 1.09, 1.2, 1.05, 1.11, 1.08},
       1.10,
       1.09,
       {{1.0, 1.2}},
       true},
      {"four rounds give no range",
       {1.3, 1.0, 1.2, 1.1},
       1.1,
       1.15,
       std::nullopt,
       false},
      {"one round", {0.9}, 1.0, 0.9, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PairedVerdict v = judge_paired(c.ratios, c.limit);
    EXPECT_DOUBLE_EQ(v.median, c.median);
    ASSERT_EQ(v.range.has_value(), c.range.has_value());
    if (c.range) {
      EXPECT_DOUBLE_EQ(v.range->first, c.range->first);
      EXPECT_DOUBLE_EQ(v.range->second, c.range->second);
    }
    EXPECT_EQ(v.met, c.met);
  }
}

// Fifteen rounds, as the rebuilds are meant to be measured: the range is the
// 4th smallest to the 4th largest ratio, the widest k whose two binomial
// tails together stay under 10 %.
TEST(PairedVerdictTest, FifteenRoundsNarrowTheRange) {
  std::vector<double> ratios;
  for (int i = 15; i >= 1; --i) ratios.push_back(i / 10.0);
  const auto range = median_interval(ratios);
  ASSERT_TRUE(range.has_value());
  EXPECT_DOUBLE_EQ(range->first, 0.4);
  EXPECT_DOUBLE_EQ(range->second, 1.2);
}

// Ratios are taken round by round, so that a load shared by both
// contestants of a round cancels out: here the baseline's times swing eight
// fold while the program is 5 % slower in every round but one, and the
// ratio of the medians would say 0.525.
TEST(PairedRatiosTest, PairRoundsAndSkipRoundsWithoutTime) {
  const Contestant baseline = with_walls({1, 2, 4, 8, 16});
  const Contestant program = with_walls({1.05, 2.1, 4.2, 8.4, 2});
  EXPECT_DOUBLE_EQ(paired_median(program, baseline), 1.05);

  // Rounds beyond the shorter list have no partner, and a round in which the
  // baseline spent no system time by the clock gives no ratio.
  Contestant a, b;
  a.samples = {{1, 0, 0.2, 0}, {1, 0, 0.3, 0}, {1, 0, 0.4, 0}};
  b.samples = {{1, 0, 0.1, 0}, {1, 0, 0, 0}};
  const std::vector<double> sys = paired_ratios(a, b, &Sample::sys);
  ASSERT_EQ(sys.size(), 1u);
  EXPECT_DOUBLE_EQ(sys[0], 2.0);
}

}  // namespace
}  // namespace bench
