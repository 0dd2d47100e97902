// What pointer-demo is to achieve against its peers, as data, and each
// target decided on its interval: met only when the whole interval is within
// the bound, not met only when the whole of it is outside, and not decided
// otherwise.
#pragma once

#include <span>
#include <string_view>

#include "programs.hpp"
#include "stats.hpp"

enum class Metric { instructions, peakKiB, faults, warm, cold };

// One program's figure against another's.
struct Comparison {
  Metric metric = Metric::warm;
  std::string_view of;  // the label of the program measured
  std::string_view to;  // the label of the program it is held against
  Compare how = Compare::ratio;
};

struct Target {
  Comparison comparison;
  bool atMost = true;  // else at least
  double bound = 0;
};

enum class Verdict { met, notMet, notDecided };

std::string_view verdictName(Verdict verdict);
std::string_view metricName(Metric metric);

// Whether a metric's figures are decided by the code alone: counted, not
// timed, so that neither load nor the machine's speed moves them much.
bool counted(Metric metric);

// The targets, and the comparisons only shown, with no bound.
std::span<const Target> targets();
std::span<const Comparison> shownComparisons();

Verdict decide(const Target& t, const Interval& e);

// A program's samples of one figure; empty samples where there are none.
Figure figureOf(const Program& p, Metric metric);
