#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstddef>
#include <ostream>

// Defined in main.cpp; linking against it is what shows its external linkage.
void incrementMe(int* ptr);

namespace {

struct Step {
  const char* name;
  int before;
  int after;
};

class IncrementMe : public testing::TestWithParam<Step> {};

TEST_P(IncrementMe, AddsOneToThePointee) {
  int value = GetParam().before;
  incrementMe(&value);
  EXPECT_EQ(value, GetParam().after);
}

void PrintTo(const Step& step, std::ostream* os) { *os << step.before << " -> " << step.after; }

INSTANTIATE_TEST_SUITE_P(Values, IncrementMe,
                         testing::Values(Step{"Zero", 0, 1}, Step{"MinusOne", -1, 0},
                                         Step{"Negative", -42, -41},
                                         Step{"JustBelowMax", INT_MAX - 1, INT_MAX},
                                         Step{"Min", INT_MIN, INT_MIN + 1}),
                         [](const testing::TestParamInfo<Step>& row) { return row.param.name; });

TEST(IncrementMeRepeated, CallsAccumulate) {
  int value = 7;
  incrementMe(&value);
  incrementMe(&value);
  EXPECT_EQ(value, 9);
  incrementMe(&value);
  EXPECT_EQ(value, 10);
}

// Every slot in turn, so that a write to either neighbour (or past either end
// of the pointee) shows up as a changed element.
TEST(IncrementMeAliasing, OnlyThePointeeChanges) {
  constexpr std::array<int, 5> original{-3, 100, 0, INT_MAX - 1, INT_MIN};
  for (std::size_t i = 0; i < original.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "pointee index " << i);
    std::array<int, 5> values = original;
    incrementMe(&values.at(i));
    std::array<int, 5> expected = original;
    ++expected.at(i);
    EXPECT_EQ(values, expected);
  }
}

}  // namespace
