// Medians, their spread and their intervals. A figure's samples come in
// campaigns, each with its own copies of the programs and its own page-cache
// history, and within a campaign one sample a round. Its interval is a
// two-level bootstrap: campaigns are drawn again with replacement, then
// rounds within each, many times, and the middle 95 % of what the statistic
// takes over those draws is its interval; so it is as wide as campaigns
// differ, not only as rounds do. Two programs' samples taken in the same
// rounds are drawn together, so that what a round shares (the machine's load
// at that moment) stays paired.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

// A program's samples of one figure, a list a campaign. A lower bound (an
// instruction count stopped at the step bound) says the true figure is at
// least this.
struct Figure {
  std::vector<std::vector<double>> campaigns;
  bool lowerBound = false;
};

// Whether the figure has any sample at all.
bool measured(const Figure& f);

// A statistic with its 95 % interval; low or high is infinite where a lower
// bound leaves that side open.
struct Interval {
  double value = 0;
  double low = 0;
  double high = 0;
};

// How the samples of a figure lie around their median: the extremes, the
// quartiles, and how many lie more than 1.5 interquartile ranges outside
// them.
struct Spread {
  double min = 0;
  double q1 = 0;
  double q3 = 0;
  double max = 0;
  std::size_t outliers = 0;
  std::size_t samples = 0;
};

double median(std::vector<double> values);

Spread spreadOf(const Figure& f);

// How two figures are compared: a's median over b's, or a's less b's; or a's
// median alone, held to a bound of its own (b is none).
enum class Compare { ratio, difference, alone };

// The median of `a`, with its interval.
Interval intervalOf(const Figure& a, std::mt19937_64& draw);

// a's median against b's, with the interval of that comparison.
Interval intervalOf(const Figure& a, const Figure& b, Compare how, std::mt19937_64& draw);
