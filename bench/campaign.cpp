#include "campaign.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "child_process.hpp"
#include "elf_file.hpp"
#include "measure.hpp"
#include "page_cache.hpp"
#include "spawn.hpp"
#include "timing.hpp"

namespace {

constexpr int kFootprintRuns = 21;
constexpr int kCounterRuns = 5;

// Copies the program, stripped as a package strips it, into the scratch
// folder, and puts its file in the state a user's run finds once the program
// has run: evicted, then read back by one run, which is also the run that
// checks its report.
Program prepare(const Options& options, std::size_t row) {
  const Role& role = kRoles.at(row);
  const std::string& from = options.programs[row];
  Program p;
  p.label = role.label;
  p.name = std::string(role.name) + " (" + linkageName(linkageOf(from)) + ")";
  std::string stripped = options.scratch + "/" + p.label + ".stripped-XXXXXX";
  makeTempFile(stripped);
  try {
    runQuietly({options.strip, "-o", stripped, from});
    p.path = copyInto(options.scratch, p.label, stripped);
  } catch (...) {
    ::unlink(stripped.c_str());
    throw;
  }
  ::unlink(stripped.c_str());
  p.strippedBytes = static_cast<long long>(readFile(p.path).size());
  // Where the file cannot be evicted (tmpfs), its state is the copy's, and
  // the table says which that is.
  evict(p.path);
  if (capture({p.path}) != kReport) {
    throw std::runtime_error(from + " does not print the report");
  }
  return p;
}

}  // namespace

std::vector<Program> runCampaign(const Options& options, std::mt19937_64& shuffle, Method& method) {
  if (::mkdir(options.scratch.c_str(), 0755) != 0 && errno != EEXIST) {
    failSystem("mkdir " + options.scratch);
  }
  std::vector<Program> programs;
  for (std::size_t row = 0; row < kRoles.size(); ++row) {
    programs.push_back(prepare(options, row));
  }
  for (Program& p : programs) {
    for (int run = 0; run < kFootprintRuns; ++run) {
      p.footprints.push_back(footprint(p.path));
    }
  }
  countInstructions(programs, kCounterRuns, options.stepLimit, method.noCounter);
  const int rounds = std::max(1, options.runs / options.campaigns);
  const int coldRounds = std::max(5, rounds / 10);
  for (int campaign = 0; campaign < options.campaigns; ++campaign) {
    if (campaign > 0) {
      for (std::size_t row = 0; row < programs.size(); ++row) {
        prepare(options, row);
      }
    }
    for (Program& p : programs) {
      p.cache.push_back(cacheState(p.path));
    }
    std::vector<std::vector<double>> warm = timeRounds(programs, rounds, false, shuffle);
    std::vector<std::vector<double>> cold = timeRounds(programs, coldRounds, true, shuffle);
    for (std::size_t i = 0; i < programs.size(); ++i) {
      programs[i].warm.push_back(std::move(warm[i]));
      programs[i].cold.push_back(std::move(cold[i]));
    }
  }
  method.runs = rounds * options.campaigns;
  method.coldRuns = coldRounds * options.campaigns;
  method.campaigns = options.campaigns;
  method.footprintRuns = kFootprintRuns;
  method.stepLimit = options.stepLimit;
  return programs;
}
