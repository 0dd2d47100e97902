/*
 * Puts 95% intervals around medians and around the ratio or difference of two medians, by
 * bootstrap. Each estimate computes its value from the full samples, then redraws sample indices
 * with replacement 2000 times, recomputes the statistic for each draw and takes the interval from
 * the sorted results. The caller's generator advances with every call, so results depend on its
 * seed and on call order.
 */
#include "stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

namespace {

constexpr int kDraws = 2000;

double compare(double a, double b, Compare how) { return how == Compare::ratio ? a / b : a - b; }

// The median of `values` at the drawn indices.
double drawnMedian(const std::vector<double>& values, const std::vector<std::size_t>& drawn,
                   std::vector<double>& scratch) {
  // Reuses one buffer across draws; median reorders its own copy.
  scratch.resize(drawn.size());
  std::transform(drawn.begin(), drawn.end(), scratch.begin(),
                 [&](std::size_t i) { return values[i]; });
  return median(scratch);
}

// The 2.5th and 97.5th percentiles of `values`.
Estimate middle95(double value, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // The index truncates: for 2000 values, 0.025 * 1999 = 49.975 picks index 49, and 0.975 picks
  // 1949.
  const auto at = [&](double share) {
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
  };
  return {value, at(0.025), at(0.975)};
}

// A bootstrap of `statistic`, given the drawn rounds of each figure.
template <class Statistic>
Estimate bootstrap(double value, std::size_t aRounds, std::size_t bRounds, bool paired,
                   std::mt19937_64& draw, Statistic statistic) {
  std::vector<std::size_t> a(aRounds);
  std::vector<std::size_t> b(bRounds);
  std::vector<double> values(kDraws);
  for (double& v : values) {
    // Needs aRounds above zero, or the subtraction wraps; callers take the median first, which
    // throws on empty samples.
    std::uniform_int_distribution<std::size_t> pickA(0, aRounds - 1);
    std::generate(a.begin(), a.end(), [&] { return pickA(draw); });
    if (paired) {
      // Sharing indices keeps round i of a with round i of b, so variation common to both largely
      // cancels in the comparison.
      b = a;
    } else {
      std::uniform_int_distribution<std::size_t> pickB(0, bRounds - 1);
      std::generate(b.begin(), b.end(), [&] { return pickB(draw); });
    }
    v = statistic(a, b);
  }
  return middle95(value, std::move(values));
}

}  // namespace

double median(std::vector<double> values) {
  if (values.empty()) {
    throw std::invalid_argument("the median of no samples");
  }
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  const double upper = values[mid];
  if (values.size() % 2 != 0) {
    return upper;
  }
  // nth_element left nothing above `upper` before mid, so the largest there is the other middle
  // value: {4, 1, 3, 2} gives 3 and 2, hence 2.5.
  const double lower =
      *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lower + upper) / 2;
}

Estimate estimate(const Figure& a, std::mt19937_64& draw) {
  std::vector<double> scratch;
  // The second figure is a dummy of one round, which keeps its index range valid; the lambda
  // ignores it.
  Estimate e = bootstrap(
      median(a.samples), a.samples.size(), 1, false, draw,
      [&](const auto& drawn, const auto&) { return drawnMedian(a.samples, drawn, scratch); });
  if (a.lowerBound) {
    e.high = std::numeric_limits<double>::infinity();
  }
  return e;
}

Estimate estimate(const Figure& a, const Figure& b, Compare how, std::mt19937_64& draw) {
  std::vector<double> scratch;
  // Equal sample counts alone decide pairing.
  const bool paired = a.samples.size() == b.samples.size();
  Estimate e =
      bootstrap(compare(median(a.samples), median(b.samples), how), a.samples.size(),
                b.samples.size(), paired, draw, [&](const auto& drawnA, const auto& drawnB) {
                  const double x = drawnMedian(a.samples, drawnA, scratch);
                  return compare(x, drawnMedian(b.samples, drawnB, scratch), how);
                });
  // A count that is only a lower bound leaves one side of the interval open:
  // a larger a raises the comparison, a larger b lowers it.
  constexpr double kOpen = std::numeric_limits<double>::infinity();
  if (a.lowerBound) {
    e.high = kOpen;
  }
  if (b.lowerBound) {
    // A ratio of non-negative counts bottoms out at 0, while a difference has no floor.
    e.low = how == Compare::ratio ? 0 : -kOpen;
  }
  return e;
}
