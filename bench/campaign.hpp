// One run of the benchmark: every program copied and put in the same
// page-cache state, checked to print the report, then measured, its wall
// times in several campaigns, each starting from new copies.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "programs.hpp"
#include "report.hpp"

struct Options {
  int runs = 0;  // of each program, over all campaigns
  int campaigns = 0;
  std::optional<std::uint64_t> seed;
  long long stepLimit = 0;
  std::string strip;
  std::string scratch;
  std::string results;  // the Markdown file to write
  std::string sourceDir;
  std::vector<std::string> programs;  // in kRoles's order
};

// Measures every program; fills in `method` with how.
std::vector<Program> runCampaign(const Options& options, std::mt19937_64& shuffle, Method& method);
