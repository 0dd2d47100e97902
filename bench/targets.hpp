// What pointer-demo is to achieve against its peers, as data, and each
// target decided on its interval: met only when the whole interval is within
// the bound, not met only when the whole of it is outside, and not decided
// otherwise.
#pragma once

#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  Comparison compared;
  bool atMost = true;  // else at least
  double bound = 0;
};

enum class Verdict { met, notMet, notDecided };

struct Decision {
  std::string what;                  // the comparison in words
  std::string bound;                 // "<= 1.03" and the like; empty for one only shown
  std::optional<Estimate> estimate;  // empty where a figure is missing
  Verdict verdict = Verdict::notDecided;
};

std::string_view verdictName(Verdict verdict);

// A program's samples of one figure; empty samples where there are none.
Figure figureOf(const Program& p, Metric metric);

// Every target of the table, decided on the programs' figures.
std::vector<Decision> decideTargets(std::span<const Program> programs, std::mt19937_64& draw);

// What each way of installing pointer-demo costs against the others, shown
// with no bound.
std::vector<Decision> compareInstalls(std::span<const Program> programs, std::mt19937_64& draw);
