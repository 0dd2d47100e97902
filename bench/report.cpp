/*
 * Builds the Markdown text of the results in one string stream, in reading order: how and where
 * the figures were taken, the table of programs, their page-cache states, then the two tables of
 * decisions. The helpers each turn a value, a program or a fact about the host into a piece of
 * that text. Rendering needs at least one program, and at least one footprint in each. The commit
 * lookup stands apart: it runs git and returns text that fits Method's commit field.
 */
#include "report.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <exception>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>

#include "page_cache.hpp"
#include "spawn.hpp"

namespace {

std::string machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string cpu = "unknown CPU";
  while (std::getline(cpuinfo, line)) {
    if (line.starts_with("model name")) {
      // Skips the colon and the space after it, so "model name : X" gives "X". The first entry is
      // enough, since the file repeats the line for each logical CPU.
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::string text = cpu + ", " + std::to_string(std::thread::hardware_concurrency()) + " CPUs";
  utsname host{};
  // If uname fails, the text simply ends after the CPU count.
  if (::uname(&host) == 0) {
    text += ", " + std::string(std::data(host.sysname)) + " " + std::data(host.release);
  }
  return text;
}

std::string now() {
  const std::time_t t = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  std::array<char, 32> text{};
  // The format fills 20 characters for a four-digit year, so 32 hold it. strftime returns the
  // length without the NUL, which is what the string is built from.
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M UTC", &utc);
  return {text.data(), length};
}

std::string fixed(double value, int digits) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

// "842.2 (838.0 to 846.1)": a median and its interval.
std::string withInterval(const Estimate& e, int digits) {
  // An interval with no upper limit has an infinite high end: 1.5 from 1.2 up, at three digits,
  // reads "1.500 (1.200 to open)".
  const std::string high = std::isinf(e.high) ? "open" : fixed(e.high, digits);
  return fixed(e.value, digits) + " (" + fixed(e.low, digits) + " to " + high + ")";
}

std::string countCell(const Program& p, const Method& method) {
  if (p.instructions.empty()) {
    return "n/a: " + method.noCounter;
  }
  const Figure f = figureOf(p, Metric::instructions);
  return (f.lowerBound ? ">= " : "") + fixed(median(f.campaigns.front()), 0);
}

std::string faultsCell(const Program& p) {
  // The split of the run whose total is the median.
  std::vector<Footprint> runs = p.footprints;
  // Sorts a copy, so the program keeps its runs in the order they were taken.
  std::sort(runs.begin(), runs.end(), [](const Footprint& a, const Footprint& b) {
    return a.textFaults + a.otherFaults < b.textFaults + b.otherFaults;
  });
  // With 21 runs this is index 10, ten runs on either side. Taking both parts from one real run
  // makes the printed sum add up, which separate medians of the two parts need not do.
  const Footprint& f = runs[runs.size() / 2];
  return std::to_string(f.textFaults) + " + " + std::to_string(f.otherFaults) + " = " +
         std::to_string(f.textFaults + f.otherFaults);
}

std::string countMethod(std::span<const Program> programs) {
  const auto stepped = std::count_if(programs.begin(), programs.end(), [](const Program& p) {
    // The emptiness test must come first, as front() on an empty vector is undefined.
    return !p.instructions.empty() && p.instructions.front().stepped;
  });
  if (stepped == 0) {
    return "the CPU's own counter";
  }
  // With five programs, five stepped ones end here; one to four fall through to the mixed wording.
  if (static_cast<std::size_t>(stepped) == programs.size()) {
    return "single-stepped (no usable hardware counter)";
  }
  return "the CPU's own counter, or single-stepped where it was refused";
}

}  // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): each is named at the call
std::string renderResults(std::span<const Program> programs, const std::vector<Decision>& targets,
                          const std::vector<Decision>& installs, const Method& method,
                          std::mt19937_64& draw) {
  std::ostringstream md;
  md << "# Start-up cost, " << now() << "\n\n"
     << "- machine: " << machine() << "\n"
     << "- commit: " << method.commit << "\n"
     << "- seed: " << method.seed << " (the shuffles and the intervals' draws)\n"
     << "- instructions: user space, one run, " << countMethod(programs);
  if (method.stepLimit > 0) {
    md << ", stepped to at most " << method.stepLimit;
  }
  // The first program's first run speaks for the whole table on whether kernel faults are
  // included.
  md << "\n- peak RSS: the process's own high-water mark at exit; faults: the page faults of one "
        "run from its exec on ("
     << (programs[0].footprints.front().withKernel ? "with the kernel's on its behalf"
                                                   : "user space only")
     << "), by address on code + the rest; both the median of " << method.footprintRuns << " runs\n"
     << "- size: the stripped binary\n"
     << "- page cache: each program copied into one folder, its file evicted, then read back by "
        "one run, as a user's run finds it after the first (shared libraries as the system "
        "left them)\n"
     << "- warm: the median of " << method.runs << " spawn-to-exit runs; cold: of "
     << method.coldRuns << " runs with the program's own file evicted before each; in "
     << method.campaigns
     << " campaigns, each with new copies in that state, of rounds in a "
        "newly shuffled order\n"
     << "- intervals: 95 % bootstrap intervals of the medians, drawing campaigns, then rounds "
        "within them\n\n";

  md << "| program | instructions | peak RSS KiB | faults code + rest | stripped bytes | warm µs | "
        "cold µs |\n"
     << "|---|--:|--:|--:|--:|--:|--:|\n";
  for (const Program& p : programs) {
    const Figure peak = figureOf(p, Metric::peakKiB);
    const Figure cold = figureOf(p, Metric::cold);
    // The estimate is made only for a measured figure, so a resident program takes nothing from
    // `draw` here.
    const std::string coldCell =
        measured(cold) ? withInterval(estimate(cold, draw), 1) : "resident";
    md << "| " << p.name << " | " << countCell(p, method) << " | "
       << fixed(median(peak.campaigns.front()), 0) << " | " << faultsCell(p) << " | "
       << p.strippedBytes << " | " << withInterval(estimate(figureOf(p, Metric::warm), draw), 1)
       << " | " << coldCell << " |\n";
  }
  // Uses the same test as the cold cells, so the note appears exactly when a row says "resident".
  // Its leading newline leaves a blank line, which ends the Markdown table.
  if (std::any_of(programs.begin(), programs.end(),
                  [](const Program& p) { return !measured(figureOf(p, Metric::cold)); })) {
    md << "\nresident: the page cache kept the file's pages, so no cold figure\n";
  }

  md << "\nPage cache before each campaign's warm runs:\n\n";
  for (const Program& p : programs) {
    // Campaigns alike are said once, with how many.
    std::vector<std::pair<std::string, int>> states;
    for (const CacheState& state : p.cache) {
      std::string text = describe(state);
      // Only neighbours are merged, which keeps the campaigns' order: states A, A, B, A are listed
      // as A (2), B (1), A (1).
      if (states.empty() || states.back().first != text) {
        // Starts at 0 because the increment below counts this campaign too.
        states.emplace_back(std::move(text), 0);
      }
      ++states.back().second;
    }
    md << "- " << p.name << ":";
    const char* separator = " ";
    for (const auto& [text, campaigns] : states) {
      md << separator << text << " (" << campaigns
         << (campaigns == 1 ? " campaign)" : " campaigns)");
      separator = "; ";
    }
    md << "\n";
  }

  md << "\n| target | median (interval) | bound | verdict |\n|---|--:|--:|---|\n";
  // A decision without an estimate still gets its row, with its bound and verdict.
  for (const Decision& d : targets) {
    md << "| " << d.what << " | " << (d.estimate ? withInterval(*d.estimate, 3) : "n/a") << " | "
       << d.bound << " | " << verdictName(d.verdict) << " |\n";
  }
  md << "\n| way of installing, against another | median (interval) |\n|---|--:|\n";
  // These rows are for comparison only: bound and verdict are not printed.
  for (const Decision& d : installs) {
    md << "| " << d.what << " | " << (d.estimate ? withInterval(*d.estimate, 3) : "n/a") << " |\n";
  }
  return md.str();
}

std::string commitOf(const std::string& sourceDir) {
  try {
    // Naming the folder as safe lets git read a checkout that another user owns.
    std::string text = capture({"git", "-c", "safe.directory=" + sourceDir, "-C", sourceDir,
                                "describe", "--always", "--dirty"});
    // A newline left at the end would break the header's list, where this text sits inside one
    // item.
    while (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    return text.empty() ? "unknown" : text;
  } catch (const std::exception& e) {
    // A failing git does not stop the benchmark; the reason is returned in place of the commit.
    return std::string("unknown: ") + e.what();
  }
}
