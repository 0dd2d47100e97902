// Compares what it costs to start programs that print the same report:
// pointer-demo as the tarball and as the .deb link it, the same report in C
// with printf linked dynamically, as a static PIE and statically, the same
// iostream code linked the textbook way, and a floor that only makes the two
// writes, with no C library at all. Each comes as LABEL=PATH; the label says
// which row it is, so the order of the arguments does not matter.
//
// Every program is first copied into one scratch folder and put in the same
// page-cache state, and runs with an empty environment (the C library's
// start-up work grows with the environment's size) and stdout on /dev/null.
// The benchmark measures, estimates, decides and then renders, each step a
// function of the one before; it prints its results, writes them to a
// Markdown file and its raw samples to a CSV file beside it, and exits 1 when
// it cannot measure and 3 when a target that decides is decidedly not met.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis.hpp"
#include "campaign.hpp"
#include "child_process.hpp"
#include "machine.hpp"
#include "report.hpp"
#include "spawn.hpp"

namespace {

int usage() {
  std::cerr << "usage: startup-bench --runs N --campaigns N [--seed N] [--step-limit N]\n"
               "                     [--timed-decides yes|no] --results FILE --source-dir DIR "
               "STRIP SCRATCH_DIR LABEL=PATH...\n"
               "       with one LABEL=PATH for each of";
  for (const Role& r : kRoles) {
    std::cerr << ' ' << r.label;
  }
  std::cerr << ", in any order\n";
  return 2;
}

std::optional<long long> number(const std::string& text) {
  std::size_t used = 0;
  try {
    const long long value = std::stoll(text, &used);
    if (used == text.size() && value >= 0) {
      return value;
    }
  } catch (const std::logic_error&) {
  }
  return std::nullopt;
}

std::optional<Options> parse(std::span<const std::string> args) {
  Options options;
  std::size_t at = 0;
  for (; at + 1 < args.size() && args[at].starts_with("--"); at += 2) {
    const std::string& value = args[at + 1];
    const std::optional<long long> n = number(value);
    if (args[at] == "--results") {
      options.results = value;
    } else if (args[at] == "--timed-decides" && (value == "yes" || value == "no")) {
      options.timedDecides = value == "yes";
    } else if (args[at] == "--source-dir") {
      options.sourceDir = value;
    } else if (n && args[at] == "--runs" && *n >= 1 && *n <= std::numeric_limits<int>::max()) {
      options.runs = static_cast<int>(*n);
    } else if (n && args[at] == "--campaigns" && *n >= 1 && *n <= 100) {
      options.campaigns = static_cast<int>(*n);
    } else if (n && args[at] == "--seed") {
      options.seed = static_cast<std::uint64_t>(*n);
    } else if (n && args[at] == "--step-limit") {
      options.stepLimit = *n;
    } else {
      return std::nullopt;
    }
  }
  if (options.runs == 0 || options.campaigns == 0 || options.results.empty() ||
      options.sourceDir.empty() || args.size() - at != 2 + kRoles.size()) {
    return std::nullopt;
  }
  options.strip = args[at];
  options.scratch = args[at + 1];
  options.programs.resize(kRoles.size());
  for (const std::string& arg : args.subspan(at + 2)) {
    const std::size_t equals = arg.find('=');
    const auto* const role = std::find_if(kRoles.begin(), kRoles.end(), [&](const Role& r) {
      return equals != std::string::npos && arg.substr(0, equals) == r.label;
    });
    if (role == kRoles.end()) {
      return std::nullopt;
    }
    std::string& path = options.programs[static_cast<std::size_t>(role - kRoles.begin())];
    if (!path.empty()) {
      return std::nullopt;  // the same label twice
    }
    path = arg.substr(equals + 1);
  }
  return options;
}

// "results.md" gives "results.csv"; a name with no extension gains one.
std::string samplesPath(const std::string& results) {
  const std::size_t slash = results.rfind('/');
  const std::size_t dot = results.rfind('.');
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (extension ? results.substr(0, dot) : results) + ".csv";
}

int bench(const Options& options) {
  const std::uint64_t seed = options.seed ? *options.seed : std::random_device{}();
  Measured samples = runBenchmark(options, seed);
  samples.method.commit = commitOf(options.sourceDir);
  const Summaries summaries = summarizeAll(samples);
  const std::vector<Decision> decisions = decideAll(summaries, samples);
  const std::string results = renderResults(samples, summaries, decisions);
  std::cout << results;
  writeFile(options.results, results);
  writeFile(samplesPath(options.results), renderSamples(samples));
  std::cout << "\nstartup-bench: written to " << options.results << " and "
            << samplesPath(options.results) << '\n';
  if (failsTheRun(decisions)) {
    std::cerr << "startup-bench: a target is not met, on its whole interval\n";
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> words(argv, static_cast<std::size_t>(argc));
  const std::vector<std::string> args(std::next(words.begin()), words.end());
  try {
    openStandardStreams();
    const std::optional<Options> options = parse(args);
    return options ? bench(*options) : usage();
  } catch (const std::exception& e) {
    std::cerr << "startup-bench: " << e.what() << '\n';
    return 1;
  }
}
