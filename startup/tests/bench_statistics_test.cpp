// The benchmark's statistics and its targets: the verdicts that fail CI rest
// on these, so each is checked on samples whose answer is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "stats.hpp"
#include "targets.hpp"

// A failed row names its target, not its bytes.
void PrintTo(const Target& t, std::ostream* os) {
  *os << metricName(t.comparison.metric) << " of " << t.comparison.of << " against "
      << t.comparison.to << (t.atMost ? ", at most " : ", at least ") << t.bound;
}

namespace {

struct MedianCase {
  const char* name;
  std::vector<double> values;
  double median;
};

void PrintTo(const MedianCase& c, std::ostream* os) { *os << c.name; }

class Median : public testing::TestWithParam<MedianCase> {};

TEST_P(Median, IsTheMiddleValueOrTheMeanOfTheTwo) {
  EXPECT_DOUBLE_EQ(median(GetParam().values), GetParam().median);
}

INSTANTIATE_TEST_SUITE_P(Samples, Median,
                         testing::Values(MedianCase{"One", {7}, 7},
                                         MedianCase{"OddUnsorted", {3, 9, 1, 4, 2}, 3},
                                         MedianCase{"EvenUnsorted", {4, 1, 3, 10}, 3.5},
                                         MedianCase{"EvenMiddleTied", {5, 1, 5, 9}, 5},
                                         MedianCase{"EvenTwo", {2, 1}, 1.5}),
                         [](const auto& row) {
                           return std::string(row.param.name);
                         });

TEST(MedianOfNothing, Throws) { EXPECT_THROW(median({}), std::invalid_argument); }

// Each test draws the same on every run.
std::mt19937_64 fixedDraws(std::uint64_t seed) { return std::mt19937_64(seed); }

Figure figure(std::vector<std::vector<double>> campaigns) { return {std::move(campaigns), false}; }

TEST(Bootstrap, ConstantSampleGivesAZeroWidthInterval) {
  std::mt19937_64 draw = fixedDraws(1);
  const Interval e = intervalOf(figure({{5, 5, 5}, {5, 5}, {5, 5, 5, 5}}), draw);
  EXPECT_EQ(e.value, 5);
  EXPECT_EQ(e.low, 5);
  EXPECT_EQ(e.high, 5);
}

// Four campaigns that each agree within but differ from one another: the
// interval must be as wide as the campaigns differ, and hold the median.
TEST(Bootstrap, IntervalSpansWhatCampaignsDiffer) {
  std::mt19937_64 draw = fixedDraws(2);
  const Interval e =
      intervalOf(figure({{10, 10, 10}, {20, 20, 20}, {30, 30, 30}, {40, 40, 40}}), draw);
  EXPECT_EQ(e.value, 25);
  EXPECT_LE(e.low, 15);
  EXPECT_GE(e.high, 35);
}

TEST(Bootstrap, SameSeedSameInterval) {
  const Figure f = figure({{1, 4, 2, 8}, {3, 5, 7, 1}});
  std::mt19937_64 first = fixedDraws(3);
  std::mt19937_64 second = fixedDraws(3);
  const Interval a = intervalOf(f, first);
  const Interval b = intervalOf(f, second);
  EXPECT_EQ(a.low, b.low);
  EXPECT_EQ(a.high, b.high);
}

// The seed decides the draws: of the intervals that eight seeds give one
// figure, not all are the same, and each seed gives its own again.
TEST(Bootstrap, AnotherSeedOtherDraws) {
  const Figure f = figure({{1.5, 4.25, 2.75, 8.5, 6}, {3.25, 5.5, 7.75, 1.25, 9}});
  std::vector<std::pair<double, double>> seen;
  for (std::uint64_t seed = 10; seed < 18; ++seed) {
    std::mt19937_64 draw = fixedDraws(seed);
    const Interval e = intervalOf(f, draw);
    seen.emplace_back(e.low, e.high);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 1);
}

// Campaigns are drawn whole, each with as many rounds as it has: a campaign
// of one run is drawn as often as one of nine, and a quarter of the draws
// take it twice, its value alone. So the interval reaches that value, where
// drawing the ten runs alike, or every campaign in every draw, almost never
// would.
struct GroupingCase {
  const char* name;                            // cppcheck-suppress unusedStructMember
  std::vector<std::vector<double>> campaigns;  // cppcheck-suppress unusedStructMember
  Interval interval;                           // cppcheck-suppress unusedStructMember
};

void PrintTo(const GroupingCase& c, std::ostream* os) { *os << c.name; }

class Grouping : public testing::TestWithParam<GroupingCase> {};

TEST_P(Grouping, CampaignsAreDrawnWholeWithTheirOwnRounds) {
  std::mt19937_64 draw = fixedDraws(6);
  const Interval e = intervalOf(figure(GetParam().campaigns), draw);
  EXPECT_EQ(e.value, GetParam().interval.value);
  EXPECT_EQ(e.low, GetParam().interval.low);
  EXPECT_EQ(e.high, GetParam().interval.high);
}

INSTANTIATE_TEST_SUITE_P(
    Campaigns, Grouping,
    testing::Values(GroupingCase{"LoneRunAbove", {std::vector<double>(9, 0), {10}}, {0, 0, 10}},
                    GroupingCase{"LoneRunBelow", {{0}, std::vector<double>(9, 10)}, {10, 0, 10}}),
    [](const auto& row) {
      return std::string(row.param.name);
    });

// b is a's rounds scaled (or shifted): drawn in pairs, every draw gives the
// same comparison, however much the rounds themselves vary.
TEST(Bootstrap, PairedDrawsKeepWhatARoundShares) {
  const Figure a = figure({{100, 300, 200, 900}, {50, 700, 400, 120}});
  const Figure twice = figure({{200, 600, 400, 1800}, {100, 1400, 800, 240}});
  const Figure plusThree = figure({{103, 303, 203, 903}, {53, 703, 403, 123}});
  std::mt19937_64 draw = fixedDraws(4);
  const Interval ratio = intervalOf(a, twice, Compare::ratio, draw);
  EXPECT_DOUBLE_EQ(ratio.low, 0.5);
  EXPECT_DOUBLE_EQ(ratio.high, 0.5);
  const Interval difference = intervalOf(a, plusThree, Compare::difference, draw);
  EXPECT_DOUBLE_EQ(difference.low, -3);
  EXPECT_DOUBLE_EQ(difference.high, -3);
}

TEST(Bootstrap, LowerBoundLeavesItsSideOpen) {
  Figure bounded = figure({{10}});
  bounded.lowerBound = true;
  std::mt19937_64 draw = fixedDraws(5);
  EXPECT_TRUE(std::isinf(intervalOf(bounded, draw).high));
  EXPECT_TRUE(std::isinf(intervalOf(bounded, figure({{5}}), Compare::ratio, draw).high));
  EXPECT_EQ(intervalOf(figure({{5}}), bounded, Compare::ratio, draw).low, 0);
}

TEST(Spread, QuartilesRangeAndOutliers) {
  const Spread s = spreadOf(figure({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 100}}));
  EXPECT_EQ(s.min, 1);
  EXPECT_EQ(s.max, 100);
  EXPECT_DOUBLE_EQ(s.q1, 3.25);
  EXPECT_DOUBLE_EQ(s.q3, 7.75);
  EXPECT_EQ(s.outliers, 1U);
  EXPECT_EQ(s.samples, 10U);
}

// Quartiles 10 and 20 (nine samples, each quartile on a sample), so the
// fence lies 1.5 IQR = 15 beyond them: at -5 and 35, on it or just past it.
struct FenceCase {
  const char* name;
  double lowest;
  double highest;
  std::size_t outliers;
};

void PrintTo(const FenceCase& c, std::ostream* os) { *os << c.name; }

class Fence : public testing::TestWithParam<FenceCase> {};

TEST_P(Fence, OutliersLieBeyondOneAndAHalfInterquartileRanges) {
  const FenceCase& c = GetParam();
  const Spread s = spreadOf(figure({{c.lowest, 10, 10, 10, 15}, {20, 20, 20, c.highest}}));
  ASSERT_DOUBLE_EQ(s.q1, 10);
  ASSERT_DOUBLE_EQ(s.q3, 20);
  EXPECT_EQ(s.outliers, c.outliers);
}

INSTANTIATE_TEST_SUITE_P(Samples, Fence,
                         testing::Values(FenceCase{"BothOnTheFence", -5, 35, 0},
                                         FenceCase{"JustPastTheLowFence", -5.1, 35, 1},
                                         FenceCase{"JustPastTheHighFence", -5, 35.1, 1},
                                         FenceCase{"PastBoth", -6, 36, 2}),
                         [](const auto& row) {
                           return std::string(row.param.name);
                         });

// The intervals are 95 % ones: over many samples of a known spread, that
// share of them holds the true difference of the medians (0). One campaign
// each, where the draw is the ordinary bootstrap; a 90 % interval (or a
// 99 % one) would fall outside the tolerance, which is some three times the
// standard error of 600 trials. The power lies in the number of trials, not
// in their size: 11 rounds a figure cover at the level that 51 do, and each
// interval's 2000 draws cost a quarter as much, so that a loaded machine ends
// the test far inside its timeout. Left out under the sanitizers, whose
// debug build makes its 600 intervals many times slower: it checks the
// level, not memory, and the code it runs is the other rows' too.
#if !POINTER_DEMO_SANITIZED
TEST(Bootstrap, IntervalCoversAtItsStatedLevel) {
  std::mt19937_64 samples = fixedDraws(6);
  std::mt19937_64 draw = fixedDraws(7);
  std::normal_distribution<double> spread(100, 10);
  constexpr int kTrials = 600;
  constexpr int kRounds = 11;
  int covered = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    Figure a = figure({{}});
    Figure b = figure({{}});
    for (int round = 0; round < kRounds; ++round) {
      a.campaigns[0].push_back(spread(samples));
      b.campaigns[0].push_back(spread(samples));
    }
    const Interval e = intervalOf(a, b, Compare::difference, draw);
    covered += e.low <= 0 && 0 <= e.high ? 1 : 0;
  }
  const double share = static_cast<double>(covered) / kTrials;
  EXPECT_GE(share, 0.935) << covered << " of " << kTrials;
  EXPECT_LE(share, 0.985) << covered << " of " << kTrials;
}
#endif

struct DecideCase {
  const char* name;
  bool atMost;
  double low;
  double high;
  Verdict verdict;
};

void PrintTo(const DecideCase& c, std::ostream* os) { *os << c.name; }

class Decide : public testing::TestWithParam<DecideCase> {};

// Each bound at 1 (at most) or 15 (at least), the interval below, at and
// above it on each side.
TEST_P(Decide, OnTheWholeInterval) {
  const DecideCase& c = GetParam();
  const Target t{{}, c.atMost, c.atMost ? 1.0 : 15.0};
  EXPECT_EQ(decide(t, Interval{(c.low + c.high) / 2, c.low, c.high}), c.verdict)
      << verdictName(decide(t, Interval{0, c.low, c.high}));
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, Decide,
    testing::Values(DecideCase{"AtMostWhollyBelow", true, 0.8, 0.9, Verdict::met},
                    DecideCase{"AtMostHighOnTheBound", true, 0.9, 1.0, Verdict::met},
                    DecideCase{"AtMostStraddling", true, 0.9, 1.1, Verdict::notDecided},
                    DecideCase{"AtMostLowOnTheBound", true, 1.0, 1.2, Verdict::notDecided},
                    DecideCase{"AtMostWhollyAbove", true, 1.01, 1.2, Verdict::notMet},
                    DecideCase{"AtLeastWhollyAbove", false, 16, 17, Verdict::met},
                    DecideCase{"AtLeastLowOnTheBound", false, 15, 16, Verdict::met},
                    DecideCase{"AtLeastStraddling", false, 14, 16, Verdict::notDecided},
                    DecideCase{"AtLeastHighOnTheBound", false, 14, 15, Verdict::notDecided},
                    DecideCase{"AtLeastWhollyBelow", false, 13, 14.9, Verdict::notMet},
                    DecideCase{"OpenAboveNeverMeetsAtMost", true, 0.5,
                               std::numeric_limits<double>::infinity(), Verdict::notDecided}),
    [](const auto& row) {
      return std::string(row.param.name);
    });

// Every target of the table, with intervals wholly on its side of the bound,
// touching it from that side, straddling it, and wholly beyond it: a bound's
// direction turned round, or the wrong side of it taken as open or closed,
// fails here.
class EveryTarget : public testing::TestWithParam<Target> {};

TEST_P(EveryTarget, IsDecidedAtAndAroundItsBound) {
  const Target& t = GetParam();
  const double b = t.bound;
  const double step = b / 100;
  const double side = t.atMost ? -step : step;  // toward meeting it
  const auto verdict = [&](double x, double y) {
    return decide(t, Interval{(x + y) / 2, std::min(x, y), std::max(x, y)});
  };
  EXPECT_EQ(verdict(b + 2 * side, b + side), Verdict::met);
  EXPECT_EQ(verdict(b + side, b), Verdict::met);
  EXPECT_EQ(verdict(b + side, b - side), Verdict::notDecided);
  EXPECT_EQ(verdict(b, b - side), Verdict::notDecided);
  EXPECT_EQ(verdict(b - side, b - 2 * side), Verdict::notMet);
}

INSTANTIATE_TEST_SUITE_P(Table, EveryTarget, testing::ValuesIn(targets()), [](const auto& row) {
  std::string name = std::string(metricName(row.param.comparison.metric)) + "_" +
                     std::string(row.param.comparison.of) + "_" +
                     std::string(row.param.comparison.to);
  std::replace_if(
      name.begin(), name.end(),
      [](char c) {
        return std::isalnum(c) == 0;
      },
      '_');
  return name;
});

std::string readText(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The targets and the peers they are held against are stated in startup/README.md;
// a bound moved or a peer's source changed in the code alone fails here.
TEST(Contract, TargetsAreTheOnesTheReadmeStates) {
  const std::string readme = readText(POINTER_DEMO_README);
  ASSERT_FALSE(readme.empty()) << POINTER_DEMO_README;
  for (const Target& t : targets()) {
    std::ostringstream row;
    row << "| " << metricName(t.comparison.metric) << " | " << t.comparison.of << " | "
        << (t.comparison.how == Compare::ratio        ? "/ "
            : t.comparison.how == Compare::difference ? "- "
                                                      : "none")
        << t.comparison.to << " | " << (t.atMost ? "at most " : "at least ") << t.bound << " | "
        << (counted(t.comparison.metric) ? "everywhere" : "full benchmark") << " |\n";
    EXPECT_NE(readme.find(row.str()), std::string::npos)
        << POINTER_DEMO_README << " lacks the row\n"
        << row.str();
  }
}

TEST(Contract, PeersAreTheOnesTheReadmeStates) {
  const std::string readme = readText(POINTER_DEMO_README);
  for (const char* peer : {POINTER_DEMO_PEER_SOURCES}) {
    EXPECT_NE(readme.find(peer), std::string::npos) << POINTER_DEMO_README << " lacks the line\n"
                                                    << peer;
  }
}

}  // namespace
