#include "targets.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Against the peers that a user could have had instead: the same report in
// C, in each way of linking it, and the same source built the textbook way;
// the instructions against a count of their own, about libc++'s 56,000 with
// a margin. The wall targets hold in the page-cache state that the benchmark
// controls. The counted ones have margins that the C library's choice of
// string functions for one CPU or another, and ASLR, stay well inside.
constexpr std::array kTargets{
    Target{{Metric::instructions, "pointer-demo", "", Compare::alone}, true, 60000.0},
    Target{{Metric::instructions, "textbook", "pointer-demo", Compare::ratio}, false, 15.0},
    Target{{Metric::peakKiB, "pointer-demo", "printf", Compare::ratio}, true, 1.0},
    Target{{Metric::faults, "pointer-demo", "printf-static-pie", Compare::ratio}, true, 1.0},
    Target{{Metric::warm, "pointer-demo", "printf", Compare::ratio}, true, 0.9},
    Target{{Metric::warm, "pointer-demo", "printf-static-pie", Compare::ratio}, true, 1.03},
    Target{{Metric::warm, "pointer-demo", "printf-static", Compare::ratio}, true, 1.08},
    Target{{Metric::cold, "pointer-demo", "same-size", Compare::ratio}, true, 1.03},
};

// What a cold start costs for a file of pointer-demo's size, and what each
// way of installing pointer-demo costs against the others.
constexpr std::array kShown{
    Comparison{Metric::cold, "pointer-demo", "printf-static", Compare::ratio},
    Comparison{Metric::cold, "same-size", "printf-static", Compare::ratio},
    Comparison{Metric::warm, "deb", "pointer-demo", Compare::ratio},
    Comparison{Metric::warm, "deb", "printf", Compare::ratio},
    Comparison{Metric::cold, "deb", "pointer-demo", Compare::ratio},
};

}  // namespace

std::span<const Target> targets() { return kTargets; }
std::span<const Comparison> shownComparisons() { return kShown; }

std::string_view metricName(Metric metric) {
  switch (metric) {
    case Metric::instructions:
      return "instructions";
    case Metric::peakKiB:
      return "peak RSS";
    case Metric::faults:
      return "page faults";
    case Metric::warm:
      return "warm wall time";
    case Metric::cold:
      return "cold wall time";
  }
  return "?";
}

bool counted(Metric metric) { return metric != Metric::warm && metric != Metric::cold; }

std::string_view verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::met:
      return "met";
    case Verdict::notMet:
      return "not met";
    case Verdict::notDecided:
      return "not decided";
  }
  return "?";
}

Verdict decide(const Target& t, const Interval& e) {
  if (t.atMost ? e.high <= t.bound : e.low >= t.bound) {
    return Verdict::met;
  }
  if (t.atMost ? e.low > t.bound : e.high < t.bound) {
    return Verdict::notMet;
  }
  return Verdict::notDecided;
}

Figure figureOf(const Program& p, Metric metric) {
  Figure figure;
  switch (metric) {
    case Metric::instructions: {
      std::vector<double>& once = figure.campaigns.emplace_back();
      for (const Count& c : p.instructions) {
        once.push_back(static_cast<double>(c.value));
        figure.lowerBound = figure.lowerBound || !c.exact;
      }
      break;
    }
    case Metric::peakKiB:
    case Metric::faults:
      for (const std::vector<Footprint>& runs : p.footprints) {
        std::vector<double>& campaign = figure.campaigns.emplace_back();
        std::transform(
            runs.begin(), runs.end(), std::back_inserter(campaign), [metric](const Footprint& f) {
              return static_cast<double>(metric == Metric::peakKiB ? f.peakKiB
                                                                   : f.codeFaults + f.restFaults);
            });
      }
      break;
    case Metric::warm:
      figure.campaigns = p.warm;
      break;
    case Metric::cold:
      figure.campaigns = p.cold;
      break;
  }
  return figure;
}
