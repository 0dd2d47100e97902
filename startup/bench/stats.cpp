/*
 * Turns a figure's samples into a median, a spread and an interval. An interval's value is the
 * median of the samples as measured; its ends come from resampling, where drawFrom picks
 * positions, drawnMedian takes the median of the samples there, and middle95 sorts those medians
 * and cuts off the tails. The random generator is the caller's and moves on with each interval, so
 * a seed repeats the intervals only if they are asked for in the same order. Intervals and spreads
 * of a figure without samples throw.
 */
#include "stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

constexpr int kDraws = 2000;

double compare(double a, double b, Compare how) { return how == Compare::ratio ? a / b : a - b; }

// Which samples one draw takes: (campaign, round) pairs.
using Draw = std::vector<std::pair<std::size_t, std::size_t>>;

// Picks as many campaigns as there are, with replacement, and for each pick as many rounds as it
// holds: two campaigns of three rounds give six pairs, perhaps all from one campaign.
Draw drawFrom(const Figure& f, std::mt19937_64& draw) {
  Draw drawn;
  const std::size_t campaigns = f.campaigns.size();
  std::uniform_int_distribution<std::size_t> pickCampaign(0, campaigns - 1);
  for (std::size_t i = 0; i < campaigns; ++i) {
    const std::size_t c = pickCampaign(draw);
    const std::size_t rounds = f.campaigns[c].size();
    std::uniform_int_distribution<std::size_t> pickRound(0, rounds - 1);
    for (std::size_t r = 0; r < rounds; ++r) {
      drawn.emplace_back(c, pickRound(draw));
    }
  }
  return drawn;
}

// The positions index f unchecked, so `drawn` must come from f itself or from a figure that
// sameShape matches to it.
double drawnMedian(const Figure& f, const Draw& drawn, std::vector<double>& scratch) {
  scratch.resize(drawn.size());
  std::transform(drawn.begin(), drawn.end(), scratch.begin(), [&](const auto& at) {
    return f.campaigns[at.first][at.second];
  });
  return median(scratch);
}

std::vector<double> all(const Figure& f) {
  std::vector<double> samples;
  for (const std::vector<double>& c : f.campaigns) {
    samples.insert(samples.end(), c.begin(), c.end());
  }
  return samples;
}

bool sameShape(const Figure& a, const Figure& b) {
  return std::equal(a.campaigns.begin(), a.campaigns.end(), b.campaigns.begin(), b.campaigns.end(),
                    [](const auto& x, const auto& y) {
                      return x.size() == y.size();
                    });
}

// The value, and the 2.5th and 97.5th percentiles of `values`.
Interval middle95(double value, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // The position is cut down to a whole index: of 2000 sorted values, 0.025 * 1999 = 49.975 takes
  // index 49, and 0.975 * 1999 = 1949.025 takes index 1949.
  const auto at = [&](double share) {
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
  };
  return {value, at(0.025), at(0.975)};
}

// The value at `share` of the sorted `values`, between the two nearest
// samples.
double quantile(const std::vector<double>& sorted, double share) {
  const double at = share * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(at));
  // Stopping at the last sample lets a single sample be its own quantile. For 10, 20, 30, 40 and a
  // share of 0.25, `at` is 0.75 and the result 17.5.
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (at - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

}  // namespace

bool measured(const Figure& f) {
  return std::any_of(f.campaigns.begin(), f.campaigns.end(), [](const auto& c) {
    return !c.empty();
  });
}

double median(std::vector<double> values) {
  if (values.empty()) {
    throw std::invalid_argument("the median of no samples");
  }
  const std::size_t mid = values.size() / 2;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(mid);
  // Puts only the middle element in its sorted place, with nothing larger before it, so for an
  // even count the other middle sample is the largest of the front part: 4, 1, 3, 2 gives (2 + 3)
  // / 2 = 2.5.
  std::nth_element(values.begin(), middle, values.end());
  const double upper = *middle;
  if (values.size() % 2 != 0) {
    return upper;
  }
  return (*std::max_element(values.begin(), middle) + upper) / 2;
}

Spread spreadOf(const Figure& f) {
  std::vector<double> values = all(f);
  if (values.empty()) {
    throw std::invalid_argument("the spread of no samples");
  }
  std::sort(values.begin(), values.end());
  Spread s{values.front(), quantile(values, 0.25), quantile(values, 0.75), values.back(), 0,
           values.size()};
  const double fence = 1.5 * (s.q3 - s.q1);
  s.outliers = static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [&](double v) {
    return v < s.q1 - fence || v > s.q3 + fence;
  }));
  return s;
}

Interval intervalOf(const Figure& a, std::mt19937_64& draw) {
  std::vector<double> scratch;
  std::vector<double> values(kDraws);
  std::generate(values.begin(), values.end(), [&] {
    return drawnMedian(a, drawFrom(a, draw), scratch);
  });
  Interval e = middle95(median(all(a)), std::move(values));
  if (a.lowerBound) {
    e.high = std::numeric_limits<double>::infinity();
  }
  return e;
}

Interval intervalOf(const Figure& a, const Figure& b, Compare how, std::mt19937_64& draw) {
  std::vector<double> scratch;
  const bool paired = sameShape(a, b);
  std::vector<double> values(kDraws);
  std::generate(values.begin(), values.end(), [&] {
    const Draw drawnA = drawFrom(a, draw);
    const double x = drawnMedian(a, drawnA, scratch);
    return compare(x, drawnMedian(b, paired ? drawnA : drawFrom(b, draw), scratch), how);
  });
  Interval e = middle95(compare(median(all(a)), median(all(b)), how), std::move(values));
  // A count that is only a lower bound leaves one side of the interval open:
  // a larger a raises the comparison, a larger b lowers it.
  constexpr double kOpen = std::numeric_limits<double>::infinity();
  if (a.lowerBound) {
    e.high = kOpen;
  }
  if (b.lowerBound) {
    // As b grows, a ratio of non-negative figures falls towards 0, while a difference falls
    // without end.
    e.low = how == Compare::ratio ? 0 : -kOpen;
  }
  return e;
}
