/*
 * Judges measured programs against a constant table of targets. Each row goes through compare,
 * which finds its two programs by label, turns their raw samples into figures with figureOf and
 * asks estimate for an interval; decide then sets that interval against the row's bound. A second
 * table takes the same path with no bound to decide on. One random generator runs through every
 * comparison, so the draws of one depend on those made before it.
 */
#include "targets.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <iterator>
#include <sstream>

namespace {

// Against the peers that a user could have had instead: the same report in
// C, in each way of linking it, and the same source built the textbook way.
// The wall targets hold in the page-cache state that the benchmark controls.
constexpr std::array kTargets{
    Target{{Metric::instructions, "pointer-demo", "printf", Compare::ratio}, true, 1.0},
    Target{{Metric::instructions, "textbook", "pointer-demo", Compare::ratio}, false, 15.0},
    Target{{Metric::peakKiB, "pointer-demo", "printf", Compare::ratio}, true, 1.0},
    Target{{Metric::faults, "pointer-demo", "printf-static", Compare::difference}, true, 6.0},
    Target{{Metric::warm, "pointer-demo", "printf", Compare::ratio}, true, 0.9},
    Target{{Metric::warm, "pointer-demo", "printf-static-pie", Compare::ratio}, true, 1.03},
    Target{{Metric::warm, "pointer-demo", "printf-static", Compare::ratio}, true, 1.08},
    Target{{Metric::cold, "pointer-demo", "printf-static", Compare::ratio}, true, 1.5},
};

// The .deb's program (the dynamic link, as Debian users run it) against the
// tarball's static PIE and against the dynamic C program.
constexpr std::array kInstalls{
    Comparison{Metric::warm, "deb", "pointer-demo", Compare::ratio},
    Comparison{Metric::warm, "deb", "printf", Compare::ratio},
    Comparison{Metric::cold, "deb", "pointer-demo", Compare::ratio},
};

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
  // Reached only by a value outside the enumerators; with no default label above, a compiler can
  // warn when a new metric lacks a name.
  return "?";
}

// Three significant digits without trailing zeros: at least 15.0 gives ">= 15", and a difference
// of at most 6.0 gives "<= +6".
std::string boundText(const Target& t) {
  std::ostringstream text;
  text << (t.atMost ? "<= " : ">= ") << (t.compared.how == Compare::difference ? "+" : "")
       << std::setprecision(3) << t.bound;
  return text.str();
}

// The bound itself counts as within. For at most 1.03, an interval of 0.98 to 1.03 is met, 1.04 to
// 1.10 is not met, and 1.00 to 1.05 is not decided. An open side still allows a verdict: for at
// least 15, 16 to infinity is met.
Verdict decide(const Target& t, const Estimate& e) {
  if (t.atMost ? e.high <= t.bound : e.low >= t.bound) {
    return Verdict::met;
  }
  if (t.atMost ? e.low > t.bound : e.high < t.bound) {
    return Verdict::notMet;
  }
  return Verdict::notDecided;
}

}  // namespace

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

Figure figureOf(const Program& p, Metric metric) {
  Figure figure;
  std::vector<double> once;  // the figures measured in the first campaign only
  switch (metric) {
    case Metric::instructions:
      for (const Count& c : p.instructions) {
        once.push_back(static_cast<double>(c.value));
        // One inexact count makes the whole figure a lower bound, and a later exact count does not
        // clear it.
        figure.lowerBound = figure.lowerBound || !c.exact;
      }
      break;
    case Metric::peakKiB:
      std::transform(p.footprints.begin(), p.footprints.end(), std::back_inserter(once),
                     [](const Footprint& f) { return static_cast<double>(f.peakKiB); });
      break;
    case Metric::faults:
      std::transform(
          p.footprints.begin(), p.footprints.end(), std::back_inserter(once),
          [](const Footprint& f) { return static_cast<double>(f.textFaults + f.otherFaults); });
      break;
    case Metric::warm:
      // Timings are already kept by campaign, so they skip the wrapping below.
      figure.campaigns = p.warm;
      return figure;
    case Metric::cold:
      figure.campaigns = p.cold;
      return figure;
  }
  // With no samples this still adds one empty list, so an empty campaigns vector is not the sign
  // of a missing count.
  figure.campaigns.push_back(std::move(once));
  return figure;
}

namespace {

// The comparison in words, with its estimate where both figures were taken.
Decision compare(const Comparison& c, std::span<const Program> programs, std::mt19937_64& draw) {
  // The index is not checked: programs must hold an entry for every role named in the tables, in
  // the order roleIndex counts.
  const Program& of = programs[roleIndex(c.of)];
  const Program& to = programs[roleIndex(c.to)];
  Decision d;
  d.what = of.name + ", " + std::string(metricName(c.metric)) +
           (c.how == Compare::ratio ? " / " : " - ") + to.name + "'s";
  const Figure a = figureOf(of, c.metric);
  const Figure b = figureOf(to, c.metric);
  if (measured(a) && measured(b)) {
    d.estimate = estimate(a, b, c.how, draw);
  }
  return d;
}

}  // namespace

std::vector<Decision> decideTargets(std::span<const Program> programs, std::mt19937_64& draw) {
  std::vector<Decision> decisions;
  for (const Target& t : kTargets) {
    Decision d = compare(t.compared, programs, draw);
    d.bound = boundText(t);
    // Without an estimate the verdict keeps its default, not decided.
    if (d.estimate) {
      d.verdict = decide(t, *d.estimate);
    }
    decisions.push_back(std::move(d));
  }
  return decisions;
}

std::vector<Decision> compareInstalls(std::span<const Program> programs, std::mt19937_64& draw) {
  // Sized up front because transform assigns to existing elements.
  std::vector<Decision> shown(kInstalls.size());
  std::transform(kInstalls.begin(), kInstalls.end(), shown.begin(),
                 [&](const Comparison& c) { return compare(c, programs, draw); });
  return shown;
}
