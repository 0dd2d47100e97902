#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>

// Defined in main.cpp; linking against it is what shows its external linkage.
void incrementMe(int* ptr);

namespace {

// Flushes every stream, so that what was written so far is in its file.
void flushAll() {
  std::cout.flush();
  std::cerr.flush();
  static_cast<void>(std::fflush(nullptr));
}

// Calls incrementMe in an empty working directory, with stdout and stderr
// both on one empty file, and fails the test if it wrote or made anything.
void incrementQuietly(int* ptr) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::string directory = testing::TempDir() + "increment-XXXXXX";
  ASSERT_NE(::mkdtemp(directory.data()), nullptr);
  const std::string output = directory + ".out";
  std::filesystem::current_path(directory);

  flushAll();
  const std::array<int, 2> saved{::dup(STDOUT_FILENO), ::dup(STDERR_FILENO)};
  const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool redirected = saved[0] >= 0 && saved[1] >= 0 && file >= 0 &&
                          ::dup2(file, STDOUT_FILENO) >= 0 && ::dup2(file, STDERR_FILENO) >= 0;
  if (redirected) {
    incrementMe(ptr);
    flushAll();
  }
  ::dup2(saved[0], STDOUT_FILENO);
  ::dup2(saved[1], STDERR_FILENO);
  for (const int fd : {saved[0], saved[1], file}) {
    ::close(fd);  // -1, where it failed, closes nothing
  }

  std::filesystem::current_path(home);
  const bool made = !std::filesystem::is_empty(directory);
  const std::uintmax_t written = redirected ? std::filesystem::file_size(output) : 0;
  std::filesystem::remove_all(directory);
  std::filesystem::remove(output);
  ASSERT_TRUE(redirected) << "could not put stdout and stderr on a file";
  EXPECT_EQ(written, 0U) << "incrementMe wrote to stdout or stderr";
  EXPECT_FALSE(made) << "incrementMe made a file in its working directory";
}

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
                         [](const testing::TestParamInfo<Step>& row) {
                           return row.param.name;
                         });

TEST(IncrementMeRepeated, CallsAccumulate) {
  int value = 7;
  incrementMe(&value);
  incrementMe(&value);
  EXPECT_EQ(value, 9);
  incrementMe(&value);
  EXPECT_EQ(value, 10);
}

// Its only effect is the pointee: no output, no file.
TEST(IncrementMeEffects, WritesNothingAndMakesNoFile) {
  int value = 0;
  incrementQuietly(&value);
  EXPECT_EQ(value, 1);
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
