/*
 * Turns the measurements and their summaries into two strings, a Markdown report and a CSV of the
 * raw samples, and leaves it to the caller to store them. renderResults puts the run's conditions
 * first, then the table of programs, their page-cache states, the targets and the comparisons
 * without a bound. Medians, intervals and verdicts arrive already computed and are only rounded
 * and worded here. Programs and their summaries are paired by index, so both lists must keep the
 * same order.
 */
#include "report.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <utility>

#include "page_cache.hpp"

namespace {

std::string fixed(double value, int digits) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

// "842.2 (838.0 to 846.1)": a median and its interval.
std::string withInterval(const Interval& e, int digits) {
  // An upper end of infinity means the interval has no upper limit, so 0.95 from 0.91 upwards
  // reads "0.950 (0.910 to open)" at three digits.
  const std::string high = std::isinf(e.high) ? "open" : fixed(e.high, digits);
  return fixed(e.value, digits) + " (" + fixed(e.low, digits) + " to " + high + ")";
}

// The median with its interval, then the samples' range, interquartile
// range and outliers: "842.2 (838.0 to 846.1); 790.0–990.1, IQR 830.2–850.3, 4 out".
std::string summaryCell(const Summary& s, int digits) {
  const Spread& r = s.spread;
  return withInterval(s.median, digits) + "; " + fixed(r.min, digits) + "–" + fixed(r.max, digits) +
         ", IQR " + fixed(r.q1, digits) + "–" + fixed(r.q3, digits) + ", " +
         std::to_string(r.outliers) + " out";
}

std::string countCell(const ProgramSummary& s, const Method& method) {
  if (!s.instructions) {
    return "n/a: " + method.noCounter;
  }
  // A count cut off by the step limit is only a lower bound: one stopped at 5000000 reads ">=
  // 5000000".
  return (s.instructions->lowerBound ? ">= " : "") + fixed(s.instructions->median.value, 0);
}

std::string faultsCell(const ProgramSummary& s) {
  const Footprint& f = s.medianFaults;
  // The total is added up from the two parts printed beside it, so the sum in the cell holds, as
  // in "12 + 31 = 43 (42–45)". The range comes from the separate spread of the faults.
  return std::to_string(f.codeFaults) + " + " + std::to_string(f.restFaults) + " = " +
         std::to_string(f.codeFaults + f.restFaults) + " (" + fixed(s.faults.spread.min, 0) + "–" +
         fixed(s.faults.spread.max, 0) + ")";
}

std::string countMethod(const std::vector<Program>& programs) {
  const auto stepped = std::count_if(programs.begin(), programs.end(), [](const Program& p) {
    // The first count speaks for the whole list, because countInstructions gives a program either
    // counter readings or a single stepped count, never both.
    return !p.instructions.empty() && p.instructions.front().stepped;
  });
  if (stepped == 0) {
    return "the CPU's own counter";
  }
  if (static_cast<std::size_t>(stepped) == programs.size()) {
    return "single-stepped (no usable hardware counter)";
  }
  return "the CPU's own counter, or single-stepped where it was refused";
}

void header(std::ostringstream& md, const Measured& m, const Summaries& e) {
  const Method& method = m.method;
  const Machine& host = m.machine;
  md << "# Start-up cost, " << method.date << "\n\n"
     << "- machine: " << host.cpu << ", " << host.level << ", " << host.cpus << " CPUs, "
     << host.kernel << "\n"
     << "- read-ahead of the copies' device: " << host.readAhead << "; " << host.pages << "\n"
     << "- load (one-minute average): " << fixed(host.loadBefore, 2) << " before, "
     << fixed(host.loadAfter, 2) << " after\n"
     << "- commit: " << method.commit << "\n"
     << "- seed: " << e.seed << " (the shuffles and every interval's draws)\n"
     << "- instructions: user space, one run, " << countMethod(m.programs);
  // The instructions line is still open here, so that the limit can follow it; the newline that
  // ends it comes with the next item. A limit of 0 means no bound and adds nothing.
  if (method.stepLimit > 0) {
    md << ", stepped to at most " << method.stepLimit;
  }
  // The first program's first traced run stands for all of them in saying whether kernel faults
  // were counted. There must therefore be at least one program, with at least one campaign that
  // holds a footprint.
  md << "\n- peak RSS: the process's own high-water mark at exit; faults: the page faults of one "
        "run from its exec on ("
     << (m.programs[0].footprints.front().front().withKernel ? "with the kernel's on its behalf"
                                                             : "user space only")
     << "), by address on code + the rest, and their range; both over " << method.footprintRuns
     << " runs in each campaign\n"
     << "- size: the stripped binary; the same-size peer is the static C program padded to "
        "pointer-demo's size\n"
     << "- page cache: each program copied into one folder, its file evicted, then read back by "
        "one run, as a user's run finds it after the first (shared libraries as the system "
        "left them)\n"
     << "- warm: the median of " << method.runs << " spawn-to-exit runs; cold: of "
     << method.coldRuns << " runs with the program's own file evicted before each; in "
     << method.campaigns
     << " campaigns, each with new copies in that state, of rounds in a newly shuffled order\n"
     << "- intervals: 95 % bootstrap intervals of the medians, drawing campaigns, then rounds "
        "within them; spread: the samples' range, interquartile range and outliers (beyond "
        "1.5 IQR)\n"
     << "- raw samples: beside this file, as CSV\n\n";
}

}  // namespace

std::string renderResults(const Measured& m, const Summaries& e,
                          const std::vector<Decision>& decisions) {
  std::ostringstream md;
  header(md, m, e);
  md << "| program | instructions | peak RSS KiB | faults code + rest (range) | stripped bytes | "
        "warm µs | cold µs |\n"
     << "|---|--:|--:|--:|--:|--:|--:|\n";
  for (std::size_t i = 0; i < m.programs.size(); ++i) {
    const Program& p = m.programs[i];
    const ProgramSummary& s = e.programs[i];
    // Without cold times the last cell says "resident", which the note under the table explains.
    md << "| " << p.name << " | " << countCell(s, m.method) << " | "
       << fixed(s.peakKiB.median.value, 0) << " | " << faultsCell(s) << " | " << p.strippedBytes
       << " | " << summaryCell(s.warm, 1) << " | "
       << (s.cold ? summaryCell(*s.cold, 1) : "resident") << " |\n";
  }
  if (std::any_of(e.programs.begin(), e.programs.end(), [](const ProgramSummary& s) {
        return !s.cold;
      })) {
    md << "\nresident: the file system keeps the file's pages, so no cold figure\n";
  }

  md << "\nPage cache before each campaign's warm runs:\n\n";
  for (const Program& p : m.programs) {
    // Campaigns alike are said once, with how many.
    std::vector<std::pair<std::string, int>> states;
    for (const CacheState& state : p.cache) {
      std::string text = describe(state);
      // Only neighbours with the same text are merged, which keeps the campaigns in order: states
      // A, A, B, A give "A (2 campaigns); B (1 campaign); A (1 campaign)". A new entry starts at 0
      // because the increment below counts its first campaign too.
      if (states.empty() || states.back().first != text) {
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

  // timedDecides only picks the wording of this paragraph; the "decides" column is filled from
  // each decision's own flag.
  md << "\nTargets: a counted one decides the exit status on any machine; a timed one only "
     << (m.method.timedDecides ? "here, in the full benchmark" : "in the full benchmark, not here")
     << ", and only where its trust column says yes is it worth quoting.\n\n"
     << "| target | median (interval) | bound | verdict | decides | trusted |\n"
     << "|---|--:|--:|---|---|---|\n";
  for (const Decision& d : decisions) {
    // A target that could not be worked out has no interval and shows "n/a", but still gets its
    // row with bound and verdict.
    const auto& found = d.interval;
    md << "| " << d.what << " | " << (found ? withInterval(*found, 3) : "n/a") << " | " << d.bound
       << " | " << verdictName(d.verdict) << " | " << (d.decides ? "yes" : "no") << " | " << d.trust
       << " |\n";
  }
  md << "\n| shown, with no bound | median (interval) |\n|---|--:|\n";
  for (const ComparisonResult& c : e.shown) {
    md << "| " << c.what << " | " << (c.interval ? withInterval(*c.interval, 3) : "n/a") << " |\n";
  }
  return md.str();
}

// One value a row, so that figures with different numbers of runs fit one table. Rows carry the
// label and not the name, since several entries of kRoles share the name "C printf". Campaigns and
// rounds count from 0.
std::string renderSamples(const Measured& m) {
  std::ostringstream csv;
  csv << "program,figure,campaign,round,value\n";
  const auto rows = [&](const Program& p, const char* figure, std::size_t campaign,
                        const auto& values) {
    for (std::size_t round = 0; round < values.size(); ++round) {
      // The stream's default of six significant digits would turn a count of 1234567 into
      // 1.23457e+06; with ten it is written in full.
      csv << p.label << ',' << figure << ',' << campaign << ',' << round << ','
          << std::setprecision(10) << values[round] << '\n';
    }
  };
  for (const Program& p : m.programs) {
    std::vector<double> counts(p.instructions.size());
    std::transform(p.instructions.begin(), p.instructions.end(), counts.begin(),
                   [](const Count& c) {
                     return static_cast<double>(c.value);
                   });
    // Instruction counts belong to no campaign, so they are all filed under campaign 0.
    rows(p, "instructions", 0, counts);
    for (std::size_t c = 0; c < p.footprints.size(); ++c) {
      std::vector<double> peak;
      std::vector<double> code;
      std::vector<double> rest;
      // Each footprint is split over three lists in step, so rows with the same campaign and round
      // in the three figures describe the same traced run.
      for (const Footprint& f : p.footprints[c]) {
        peak.push_back(static_cast<double>(f.peakKiB));
        code.push_back(static_cast<double>(f.codeFaults));
        rest.push_back(static_cast<double>(f.restFaults));
      }
      rows(p, "peak_kib", c, peak);
      rows(p, "faults_code", c, code);
      rows(p, "faults_rest", c, rest);
    }
    for (std::size_t c = 0; c < p.warm.size(); ++c) {
      rows(p, "warm_us", c, p.warm[c]);
      // The index runs over the warm campaigns, so cold needs a list for each of them too. Where
      // no cold run was possible that list is empty and writes no rows.
      rows(p, "cold_us", c, p.cold[c]);
    }
  }
  return csv.str();
}
