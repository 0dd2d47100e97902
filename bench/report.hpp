// The benchmark's results as Markdown: how and where they were taken, the
// table of figures with their intervals, and the targets' verdicts. The same
// text goes to the terminal and into the results file.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "programs.hpp"
#include "targets.hpp"

// How the figures were taken, for the text's header.
struct Method {
  int runs = 0;
  int coldRuns = 0;
  int campaigns = 0;
  int footprintRuns = 0;
  std::uint64_t seed = 0;
  long long stepLimit = 0;
  std::string noCounter;
  std::string commit;
};

std::string renderResults(std::span<const Program> programs, const std::vector<Decision>& targets,
                          const std::vector<Decision>& installs, const Method& method,
                          std::mt19937_64& draw);

// The commit checked out in `sourceDir`, as git describes it.
std::string commitOf(const std::string& sourceDir);
