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

struct Target {
  Metric metric;
  std::string_view of;  // the label of the program measured
  std::string_view to;  // the label of the program it is held against
  Compare how;
  bool atMost;  // else at least
  double bound;
};

enum class Verdict { met, notMet, notDecided };

struct Decision {
  std::string what;                  // the target in words
  std::string bound;                 // "<= 1.03" and the like
  std::optional<Estimate> estimate;  // empty where a figure is missing
  Verdict verdict = Verdict::notDecided;
};

std::string_view verdictName(Verdict verdict);

// A program's samples of one figure; empty samples where there are none.
Figure figureOf(const Program& p, Metric metric);

// Every target of the table, decided on the programs' figures.
std::vector<Decision> decideTargets(std::span<const Program> programs, std::mt19937_64& draw);
