// The measuring step of the benchmark: every program copied and put in the
// same page-cache state, checked to print the report, then measured in
// several campaigns, each starting from new copies. What it gives is raw
// samples, and how and where they were taken; nothing is estimated here.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "machine.hpp"
#include "programs.hpp"

struct Options {
  int runs = 0;  // of each program, over all campaigns
  int campaigns = 0;
  std::optional<std::uint64_t> seed;
  long long stepLimit = 0;
  bool timedDecides = true;  // whether the wall-time targets decide the exit status
  std::string strip;
  std::string scratch;
  std::string results;  // the Markdown file to write; the raw samples go beside it
  std::string sourceDir;
  std::vector<std::string> programs;  // in kRoles's order
};

// How the figures were taken.
struct Method {
  int runs = 0;
  int coldRuns = 0;
  int campaigns = 0;
  int footprintRuns = 0;  // of each program in each campaign
  std::uint64_t seed = 0;
  long long stepLimit = 0;
  bool timedDecides = true;
  std::string noCounter;
  std::string commit;
  std::string date;
};

struct Measured {
  std::vector<Program> programs;  // in kRoles's order
  Method method;
  Machine machine;
};

// Runs the whole benchmark, its shuffles drawn from `seed`.
Measured runBenchmark(const Options& options, std::uint64_t seed);
