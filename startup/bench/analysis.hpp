// The summarising and deciding steps of the benchmark, each a function of the
// step before: every median and interval from the raw samples (all drawn
// from the one seed), then every target decided on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "campaign.hpp"
#include "machine.hpp"
#include "stats.hpp"
#include "targets.hpp"

// A figure's median, its interval and its spread.
struct Summary {
  Interval median;
  Spread spread;
  bool lowerBound = false;
};

struct ProgramSummary {
  std::optional<Summary> instructions;  // empty where nothing could count them
  Summary peakKiB;
  Summary faults;
  Footprint medianFaults;  // the split of a run whose total is the median
  Summary warm;
  std::optional<Summary> cold;  // empty where the file could not be evicted
};

// A comparison, in words, and its figure with its interval.
struct ComparisonResult {
  Comparison comparison;
  std::string what;                  // the comparison in words
  std::optional<Interval> interval;  // empty where a figure is missing
};

// Every program's summaries, and every comparison's result, from one seed.
struct Summaries {
  std::uint64_t seed = 0;
  std::vector<ProgramSummary> programs;   // in kRoles's order
  std::vector<ComparisonResult> targets;  // in targets()'s order
  std::vector<ComparisonResult> shown;    // in shownComparisons()'s order
};

Summaries summarizeAll(const Measured& m);

// A target's comparison, decided.
struct Decision : ComparisonResult {
  std::string bound;  // "<= 1.03" and the like
  Verdict verdict = Verdict::notDecided;
  bool decides = true;  // whether a "not met" fails the run
  std::string trust;    // whether the verdict holds on this machine, and why
};

std::vector<Decision> decideAll(const Summaries& e, const Measured& m);

// Whether a verdict on `metric` holds on `machine`, and why: "yes: ..." or
// "no: ...". A counted figure holds under any load; a timed one only where
// the load before the runs and after them was at most a quarter of the CPUs.
std::string trustOf(Metric metric, const Machine& machine);

// Whether the decisions fail the run: a target that decides, not met.
bool failsTheRun(const std::vector<Decision>& decisions);
