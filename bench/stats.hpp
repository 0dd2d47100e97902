// Medians and their intervals. Each figure is a set of samples, one a round;
// its interval is a bootstrap over the rounds: the rounds are drawn again
// with replacement, many times, and the middle 95 % of what the statistic
// takes over those draws is its interval. Two programs' samples taken in the
// same rounds are drawn together, so that what a round shares (the machine's
// load at that moment) stays paired.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// A program's samples of one figure. A lower bound (an instruction count
// stopped at the step bound) says the true figure is at least this.
struct Figure {
  std::vector<double> samples;
  bool lowerBound = false;
};

// A statistic with its 95 % interval; low or high is infinite where a lower
// bound leaves that side open.
struct Estimate {
  double value = 0;
  double low = 0;
  double high = 0;
};

double median(std::vector<double> values);

// How two figures are compared: a's median over b's, or a's less b's.
enum class Compare { ratio, difference };

// The median of `a`, with its interval.
Estimate estimate(const Figure& a, std::mt19937_64& draw);

// a's median against b's, with the interval of that comparison.
Estimate estimate(const Figure& a, const Figure& b, Compare how, std::mt19937_64& draw);
