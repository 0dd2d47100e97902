// The benchmark's pipeline around its statistics: samples estimated and the
// targets decided on them, which of them fail the run where, the trust
// column's rule, and the guard that keeps a cached file from being timed as
// a cold start. Each is checked on samples or files whose answer is known.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analysis.hpp"
#include "child_process.hpp"
#include "page_cache.hpp"

namespace {

// What startup/README.md says decides where: the counted figures on every machine,
// the timed ones in the full benchmark alone.
bool decidesEverywhere(Metric metric) {
  switch (metric) {
    case Metric::instructions:
    case Metric::peakKiB:
    case Metric::faults:
      return true;
    case Metric::warm:
    case Metric::cold:
      return false;
  }
  return false;
}

// Two campaigns of five rounds, each round `value` within a tenth of a per
// cent, so that every interval is narrow and its side of a bound known.
std::vector<std::vector<double>> rounds(double value) {
  std::vector<std::vector<double>> campaigns(2);
  for (std::vector<double>& campaign : campaigns) {
    for (int r = -2; r <= 2; ++r) {
      campaign.push_back(value * (1 + 0.0005 * r));
    }
  }
  return campaigns;
}

struct Figures {
  long long instructions = 100000;
  long faults = 30;
  double warmUs = 500;
  double coldUs = 1000;
  long peakKiB = 1000;
};

// A program with these figures in every run.
Program program(std::string_view label, const Figures& f) {
  Program p;
  p.label = label;
  p.name = label;
  p.instructions.assign(5, Count{f.instructions, true, false});
  p.footprints.assign(2, std::vector<Footprint>(5, Footprint{f.peakKiB, f.faults, 0, true}));
  p.warm = rounds(f.warmUs);
  p.cold = rounds(f.coldUs);
  return p;
}

struct PipelineCase {
  const char* name;
  bool timedDecides;
  long faultsMore;
  double warmRatio;
  long long instructions;
  bool failsTheRun;
};

void PrintTo(const PipelineCase& c, std::ostream* os) { *os << c.name; }

// Every peer alike; pointer-demo with less memory and the same cold time as
// the same-size peer, and its instructions, faults and warm time as the row
// says.
Measured measured(const PipelineCase& c) {
  Measured m;
  for (const Role& role : kRoles) {
    m.programs.push_back(program(role.label, {}));
  }
  m.programs[roleIndex("pointer-demo")] = program("pointer-demo", {.instructions = c.instructions,
                                                                   .faults = 30 + c.faultsMore,
                                                                   .warmUs = 500 * c.warmRatio,
                                                                   .peakKiB = 400});
  m.programs[roleIndex("textbook")] = program("textbook", {.instructions = 2000000});
  m.method.seed = 1;
  m.method.timedDecides = c.timedDecides;
  m.machine = Machine{"test CPU", "x86-64-v2", 16, "", "", "", 0.5, 0.5};
  return m;
}

// What the row's figures make of a target: pointer-demo's faults at most
// the static-PIE peer's, its instructions at most 60,000, and the rows' warm
// ratios, 0.5 and 2, either side of every warm bound; every other target is
// met.
Verdict verdictOf(const PipelineCase& c, const Comparison& target) {
  const Metric metric = target.metric;
  if (metric == Metric::faults) {
    return c.faultsMore > 0 ? Verdict::notMet : Verdict::met;
  }
  if (metric == Metric::instructions && target.of == "pointer-demo") {
    return c.instructions > 60000 ? Verdict::notMet : Verdict::met;
  }
  if (metric == Metric::warm) {
    return c.warmRatio > 1 ? Verdict::notMet : Verdict::met;
  }
  return Verdict::met;
}

class Pipeline : public testing::TestWithParam<PipelineCase> {};

TEST_P(Pipeline, DecidesWhatTheRunsOfItsKindDecide) {
  const PipelineCase& c = GetParam();
  const Measured m = measured(c);
  const std::vector<Decision> decisions = decideAll(summarizeAll(m), m);
  ASSERT_EQ(decisions.size(), targets().size());
  for (const Decision& d : decisions) {
    const Metric metric = d.comparison.metric;
    EXPECT_EQ(d.decides, decidesEverywhere(metric) || c.timedDecides) << d.what;
    EXPECT_EQ(d.verdict, verdictOf(c, d.comparison)) << d.what;
  }
  EXPECT_EQ(failsTheRun(decisions), c.failsTheRun);
}

// Every run alike: the ratio is the row's, with no width at all.
TEST_P(Pipeline, EstimatesTheFaultsFromTheSamples) {
  const Measured m = measured(GetParam());
  const Summaries e = summarizeAll(m);
  const auto faults =
      std::find_if(e.targets.begin(), e.targets.end(), [](const ComparisonResult& t) {
        return t.comparison.metric == Metric::faults;
      });
  ASSERT_NE(faults, e.targets.end());
  ASSERT_TRUE(faults->interval);
  const double ratio = static_cast<double>(30 + GetParam().faultsMore) / 30;
  EXPECT_DOUBLE_EQ(faults->interval->low, ratio);
  EXPECT_DOUBLE_EQ(faults->interval->value, ratio);
  EXPECT_DOUBLE_EQ(faults->interval->high, ratio);
}

// Every bound of every interval in `e`, in one list.
std::vector<double> boundsOf(const Summaries& e) {
  std::vector<double> bounds;
  const auto add = [&](const Interval& i) {
    bounds.insert(bounds.end(), {i.value, i.low, i.high});
  };
  for (const ProgramSummary& p : e.programs) {
    add(p.peakKiB.median);
    add(p.faults.median);
    add(p.warm.median);
  }
  for (const std::vector<ComparisonResult>* results : {&e.targets, &e.shown}) {
    for (const ComparisonResult& r : *results) {
      if (r.interval) {
        add(*r.interval);
      }
    }
  }
  return bounds;
}

// The one seed that the method names draws every interval: the same seed
// gives the same ones, another seed others.
TEST(Summaries, FollowTheMethodsSeed) {
  Measured m = measured(PipelineCase{"", false, 4, 0.5, 50000, false});
  const Summaries first = summarizeAll(m);
  EXPECT_EQ(first.seed, 1U);
  EXPECT_EQ(boundsOf(summarizeAll(m)), boundsOf(first));
  m.method.seed = 2;
  const Summaries other = summarizeAll(m);
  EXPECT_EQ(other.seed, 2U);
  EXPECT_NE(boundsOf(other), boundsOf(first));
}

// The faults' split into code and the rest is that of the run whose total
// is the median of all the campaigns' runs together: neither one
// campaign's median, nor the run of the median code or rest.
TEST(Summaries, FaultSplitIsThatOfTheMedianRunOfAllCampaigns) {
  Measured m = measured(PipelineCase{"", false, 4, 0.5, 50000, false});
  m.programs[roleIndex("pointer-demo")].footprints = {
      {{400, 4, 4, true}, {400, 12, 0, true}, {400, 1, 1, true}},
      {{400, 0, 10, true}, {400, 20, 20, true}}};
  const Footprint split = summarizeAll(m).programs[roleIndex("pointer-demo")].medianFaults;
  EXPECT_EQ(split.codeFaults, 0);
  EXPECT_EQ(split.restFaults, 10);
}

// bench-quick (timed targets off) is what CI runs: a counted target past its
// bound must fail it, and a timed one never may.
INSTANTIATE_TEST_SUITE_P(
    Runs, Pipeline,
    testing::Values(
        PipelineCase{"CountedPastItsBoundFailsBenchQuick", false, 10, 0.5, 50000, true},
        PipelineCase{"CountedOnItsBoundPassesBenchQuick", false, 0, 0.5, 60000, false},
        PipelineCase{"CountedJustPastItsBoundFailsBenchQuick", false, 1, 0.5, 50000, true},
        PipelineCase{"CountAloneJustPastItsBoundFailsBenchQuick", false, -3, 0.5, 60001, true},
        PipelineCase{"TimedPastItsBoundPassesBenchQuick", false, -3, 2, 50000, false},
        PipelineCase{"TimedPastItsBoundFailsTheFullBenchmark", true, -3, 2, 50000, true},
        PipelineCase{"AllMetPassesTheFullBenchmark", true, -3, 0.5, 50000, false}),
    [](const auto& row) {
      return std::string(row.param.name);
    });

struct TrustCase {
  const char* name;
  Metric metric;
  double loadBefore;
  double loadAfter;
  bool trusted;
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

class Trust : public testing::TestWithParam<TrustCase> {};

// 16 CPUs: a timed verdict is trusted up to a load of 4 before and after.
TEST_P(Trust, TimedOnlyWhereAQuarterOfTheCpusWereBusyAtMost) {
  const TrustCase& c = GetParam();
  const std::string trust = trustOf(
      c.metric, Machine{"test CPU", "x86-64-v4", 16, "", "", "", c.loadBefore, c.loadAfter});
  EXPECT_EQ(trust.substr(0, trust.find(':')), c.trusted ? "yes" : "no") << trust;
  EXPECT_NE(trust.find("x86-64-v4"), std::string::npos) << trust;
}

INSTANTIATE_TEST_SUITE_P(
    Loads, Trust,
    testing::Values(TrustCase{"TimedIdle", Metric::warm, 0, 0, true},
                    TrustCase{"TimedAtAQuarter", Metric::warm, 4, 4, true},
                    TrustCase{"TimedPastAQuarterBefore", Metric::warm, 4.05, 1, false},
                    TrustCase{"TimedPastAQuarterAfter", Metric::cold, 1, 4.05, false},
                    TrustCase{"CountedUnderAnyLoad", Metric::faults, 30, 30, true}),
    [](const auto& row) {
      return std::string(row.param.name);
    });

// A file of a few pages in the build folder (a file system that can evict
// it, unlike tmpfs), written back to the disk so that its pages are clean
// and can go.
class ColdRun : public testing::Test {
 protected:
  void SetUp() override {
    const Fd file = makeTempFile(path_);
    const std::string bytes(3 * pageSize(), 'x');
    ASSERT_EQ(::write(file.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fsync(file.get()), 0) << "fsync " << path_;
  }
  void TearDown() override { ::unlink(path_.c_str()); }

  static std::size_t pageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

  [[nodiscard]] const std::string& path() const { return path_; }

  // Keeps the file's first page in memory, mapped and locked, for as long as
  // the returned mapping lives: no eviction can drop it.
  [[nodiscard]] void* holdFirstPage() const {
    const Fd file = openFile(path_, O_RDONLY);
    void* const page = ::mmap(nullptr, pageSize(), PROT_READ, MAP_SHARED, file.get(), 0);
    EXPECT_NE(page, MAP_FAILED) << "mmap " << path_;
    // The system call itself: AddressSanitizer makes mlock() a no-op.
    // An ordinary user may lock no more than RLIMIT_MEMLOCK (ulimit -l), which
    // Debian leaves at 8 MiB; a limit of 0 leaves the test nothing to hold.
    EXPECT_EQ(::syscall(SYS_mlock, page, pageSize()), 0)
        << "mlock, errno " << errno << ": is RLIMIT_MEMLOCK (ulimit -l) below a page?";
    return page;
  }
  static void release(void* page) { ::munmap(page, pageSize()); }

 private:
  std::string path_ = POINTER_DEMO_SCRATCH "/cold-run-XXXXXX";
};

TEST_F(ColdRun, IsColdOnceNoPageIsCached) {
  if (keepsEveryPage(POINTER_DEMO_SCRATCH)) {
    // As on tmpfs: the file stays whole, and gets no cold times.
    EXPECT_FALSE(evictForColdRun(path(), false));
  } else {
    EXPECT_TRUE(evictForColdRun(path(), true));
    EXPECT_EQ(residentPages(path()), 0U);
  }
}

// The message the benchmark prints, after "startup-bench: ", and exits 1.
TEST_F(ColdRun, FailsWhereAPageOfItsFileStaysCached) {
  void* const held = holdFirstPage();
  try {
    static_cast<void>(evictForColdRun(path(), true));
    ADD_FAILURE() << "a cold run with a page of its file cached was taken for a cold one";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "the cold run of " + path() + " found it cached");
  }
  release(held);
}

TEST_F(ColdRun, GivesNoColdTimesWhereTheFileCannotBeEvicted) {
  void* const held = holdFirstPage();
  EXPECT_FALSE(evictForColdRun(path(), false));
  release(held);
}

}  // namespace
