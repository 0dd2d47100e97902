#include "campaign.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <stdexcept>

#include "child_process.hpp"
#include "elf_file.hpp"
#include "machine.hpp"
#include "measure.hpp"
#include "page_cache.hpp"
#include "spawn.hpp"
#include "timing.hpp"

namespace {

constexpr int kFootprintRuns = 21;
constexpr int kCounterRuns = 5;

// Copies the program, stripped as a package strips it, into the scratch
// folder; the same-size peer is padded there to `padTo` bytes.
void copyStripped(const Options& options, Program& p, long long padTo) {
  const std::string& from = options.programs[roleIndex(p.label)];
  std::string stripped = options.scratch + "/" + p.label + ".stripped-XXXXXX";
  makeTempFile(stripped);
  try {
    runQuietly({options.strip, "-o", stripped, from});
    p.path = copyInto(options.scratch, p.label, stripped, p.label == "same-size" ? padTo : 0);
  } catch (...) {
    ::unlink(stripped.c_str());
    throw;
  }
  ::unlink(stripped.c_str());
  p.strippedBytes = static_cast<long long>(readFile(p.path).size());
}

// Puts the copy in the state a user's run finds once the program has run:
// evicted, then read back by one run, which is also the run that checks its
// report. Where the file cannot be evicted (tmpfs), its state is the copy's,
// and the table says which that is.
void settle(Program& p, const std::string& scratch) {
  evict(p.path);
  p.evictable = residentPages(p.path) == 0;
  if (!p.evictable && !keepsEveryPage(scratch)) {
    throw std::runtime_error("cannot evict " + p.path + " from the page cache");
  }
  // Every peer prints the report that the tree states once, for every check.
  if (outputOf({p.path}) != readFile(POINTER_DEMO_REPORT_FILE)) {
    throw std::runtime_error(p.path + " does not print the report");
  }
}

std::string now() {
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
  if (::gmtime_r(&t, &utc) == nullptr) {
    return "unknown time";
  }
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M UTC", &utc);
  return {text.data(), length};
}

}  // namespace

Measured runBenchmark(const Options& options, std::uint64_t seed) {
  if (::mkdir(options.scratch.c_str(), 0755) != 0 && errno != EEXIST) {
    failSystem("mkdir " + options.scratch);
  }
  Measured m;
  m.machine = describeMachine(options.scratch);
  m.method.date = now();
  m.method.seed = seed;
  std::mt19937_64 shuffle(seed);
  std::vector<Program>& programs = m.programs;
  programs.reserve(kRoles.size());
  for (std::size_t row = 0; row < kRoles.size(); ++row) {
    const Role& role = kRoles.at(row);
    Program p;
    p.label = role.label;
    p.name = std::string(role.name) + " (" + linkageName(linkageOf(options.programs[row])) + ")";
    programs.push_back(std::move(p));
  }
  const int rounds = std::max(1, options.runs / options.campaigns);
  const int coldRounds = std::max(5, rounds / 10);
  for (int campaign = 0; campaign < options.campaigns; ++campaign) {
    for (Program& p : programs) {
      copyStripped(options, p, programs.front().strippedBytes);
      settle(p, options.scratch);
    }
    if (campaign == 0) {
      countInstructions(programs, kCounterRuns, options.stepLimit, m.method.noCounter);
    }
    for (Program& p : programs) {
      std::vector<Footprint>& runs = p.footprints.emplace_back();
      for (int run = 0; run < kFootprintRuns; ++run) {
        runs.push_back(footprint(p.path));
      }
      p.cache.push_back(cacheState(p.path));
    }
    std::vector<std::vector<double>> warm = timeRounds(programs, rounds, false, shuffle);
    std::vector<std::vector<double>> cold = timeRounds(programs, coldRounds, true, shuffle);
    for (std::size_t i = 0; i < programs.size(); ++i) {
      programs[i].warm.push_back(std::move(warm[i]));
      programs[i].cold.push_back(std::move(cold[i]));
    }
  }
  m.machine.loadAfter = loadAverage();
  m.method.runs = rounds * options.campaigns;
  m.method.coldRuns = coldRounds * options.campaigns;
  m.method.campaigns = options.campaigns;
  m.method.footprintRuns = kFootprintRuns;
  m.method.stepLimit = options.stepLimit;
  m.method.timedDecides = options.timedDecides;
  return m;
}
