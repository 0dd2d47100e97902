/*
 * Turns the raw samples of a benchmark run into summaries, then into verdicts. summarizeAll does
 * all the random work, drawing every interval from one generator seeded with the run's seed;
 * decideAll draws nothing and only sets those stored intervals against the targets' bounds. The
 * two are joined by position, so both must see the same target list. failsTheRun reduces the
 * decisions to one answer.
 */
#include "analysis.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <random>
#include <sstream>

namespace {

Summary summarize(const Figure& f, std::mt19937_64& draw) {
  return {intervalOf(f, draw), spreadOf(f), f.lowerBound};
}

// Picks a real run, so that its two fault counts belong together; separate medians of each might
// not add up to any run's total. With 21 runs it takes index 10, with 42 index 21, the upper of
// the two middle ones. No runs at all makes at() throw.
Footprint medianSplit(const Program& p) {
  std::vector<Footprint> runs;
  for (const std::vector<Footprint>& campaign : p.footprints) {
    runs.insert(runs.end(), campaign.begin(), campaign.end());
  }
  std::sort(runs.begin(), runs.end(), [](const Footprint& a, const Footprint& b) {
    return a.codeFaults + a.restFaults < b.codeFaults + b.restFaults;
  });
  return runs.at(runs.size() / 2);
}

ComparisonResult compare(const Comparison& c, const std::vector<Program>& programs,
                         std::mt19937_64& draw) {
  const Program& of = programs[roleIndex(c.of)];
  ComparisonResult result{c, of.name + ", " + std::string(metricName(c.metric)), std::nullopt};
  const Figure a = figureOf(of, c.metric);
  // Returns before c.to is looked up, so a comparison of this kind needs no second label.
  if (c.how == Compare::alone) {
    if (measured(a)) {
      result.interval = intervalOf(a, draw);
    }
    return result;
  }
  const Program& to = programs[roleIndex(c.to)];
  result.what += (c.how == Compare::ratio ? " / " : " - ") + to.name + "'s";
  const Figure b = figureOf(to, c.metric);
  if (measured(a) && measured(b)) {
    result.interval = intervalOf(a, b, c.how, draw);
  }
  return result;
}

std::string boundText(const Target& t) {
  std::ostringstream text;
  text << (t.atMost ? "<= " : ">= ") << (t.comparison.how == Compare::difference ? "+" : "");
  // A count in full (60000, not 6e+04); a ratio to three figures.
  if (t.bound == std::floor(t.bound)) {
    // The bound must be finite and fit a long long for this cast.
    text << static_cast<long long>(t.bound);
  } else {
    text << std::setprecision(3) << t.bound;
  }
  return text.str();
}

std::string load(double value) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1) << value;
  return text.str();
}

}  // namespace

std::string trustOf(Metric metric, const Machine& machine) {
  const std::string where = "load " + load(machine.loadBefore) + " to " + load(machine.loadAfter) +
                            " on " + std::to_string(machine.cpus) + " CPUs, " + machine.level;
  // Load does not change a count, so these metrics pass before it is looked at.
  if (counted(metric)) {
    return "yes: counted, not timed (" + machine.level + ")";
  }
  // Dividing by 4.0 keeps the fraction: 6 CPUs allow a load of 1.5, where integer division would
  // allow 1.
  const double quiet = machine.cpus / 4.0;
  if (machine.loadBefore <= quiet && machine.loadAfter <= quiet) {
    return "yes: " + where;
  }
  return "no: " + where + "; load pushes timed ratios toward 1";
}

bool failsTheRun(const std::vector<Decision>& decisions) {
  return std::any_of(decisions.begin(), decisions.end(), [](const Decision& d) {
    // A target not decided does not fail the run, nor does a missed one that is only informative.
    return d.decides && d.verdict == Verdict::notMet;
  });
}

Summaries summarizeAll(const Measured& m) {
  Summaries e;
  e.seed = m.method.seed;
  // The draws have a generator of their own, so that they do not depend on
  // how many shuffles the measuring made.
  std::mt19937_64 draw(e.seed);
  // Programs, targets and shown comparisons share the generator in this order; adding or moving
  // one changes the draws of those after it, even with the same seed.
  for (const Program& p : m.programs) {
    ProgramSummary s;
    if (!p.instructions.empty()) {
      s.instructions = summarize(figureOf(p, Metric::instructions), draw);
    }
    s.peakKiB = summarize(figureOf(p, Metric::peakKiB), draw);
    s.faults = summarize(figureOf(p, Metric::faults), draw);
    s.medianFaults = medianSplit(p);
    s.warm = summarize(figureOf(p, Metric::warm), draw);
    const Figure cold = figureOf(p, Metric::cold);
    if (measured(cold)) {
      s.cold = summarize(cold, draw);
    }
    e.programs.push_back(s);
  }
  for (const Target& t : targets()) {
    e.targets.push_back(compare(t.comparison, m.programs, draw));
  }
  for (const Comparison& c : shownComparisons()) {
    e.shown.push_back(compare(c, m.programs, draw));
  }
  return e;
}

std::vector<Decision> decideAll(const Summaries& e, const Measured& m) {
  std::vector<Decision> decisions;
  const std::span<const Target> all = targets();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Target& t = all[i];
    // The first initializer fills the ComparisonResult base. Counted targets can fail the run
    // whatever the options say; timed ones only when timedDecides is set.
    Decision d{e.targets.at(i), boundText(t), Verdict::notDecided,
               counted(t.comparison.metric) || m.method.timedDecides,
               trustOf(t.comparison.metric, m.machine)};
    if (d.interval) {
      d.verdict = decide(t, *d.interval);
    }
    decisions.push_back(std::move(d));
  }
  return decisions;
}
