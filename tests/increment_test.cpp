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
#include <system_error>
#include <utility>

// Defined in main.cpp; linking against it is what shows its external linkage.
void incrementMe(int* ptr);

namespace {

// For as long as it lives, stdout and stderr each go to an empty file of
// their own.
class Redirected {
 public:
  explicit Redirected(const std::string& stem)
      : outFile_(stem + ".out"),
        errFile_(stem + ".err"),
        savedOut_(::dup(STDOUT_FILENO)),
        savedErr_(::dup(STDERR_FILENO)),
        out_(::open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
        err_(::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
        ok_(redirect()) {}
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;
  Redirected(Redirected&&) = delete;
  Redirected& operator=(Redirected&&) = delete;
  ~Redirected() {
    flushAll();
    for (const auto& [saved, target] :
         {std::pair{savedOut_, STDOUT_FILENO}, {savedErr_, STDERR_FILENO}}) {
      if (saved >= 0) {
        ::dup2(saved, target);
      }
    }
    for (const int fd : {savedOut_, savedErr_, out_, err_}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
    std::error_code ignored;
    std::filesystem::remove(outFile_, ignored);
    std::filesystem::remove(errFile_, ignored);
  }

  [[nodiscard]] bool ok() const { return ok_; }
  // What went to each so far.
  [[nodiscard]] std::uintmax_t outBytes() const {
    return flushAll(), std::filesystem::file_size(outFile_);
  }
  [[nodiscard]] std::uintmax_t errBytes() const {
    return flushAll(), std::filesystem::file_size(errFile_);
  }

 private:
  // Runs once every descriptor above is open.
  [[nodiscard]] bool redirect() const {
    flushAll();
    return savedOut_ >= 0 && savedErr_ >= 0 && out_ >= 0 && err_ >= 0 &&
           ::dup2(out_, STDOUT_FILENO) >= 0 && ::dup2(err_, STDERR_FILENO) >= 0;
  }

  static void flushAll() {
    std::cout.flush();
    std::cerr.flush();
    static_cast<void>(std::fflush(nullptr));
  }

  std::string outFile_;
  std::string errFile_;
  int savedOut_;
  int savedErr_;
  int out_;
  int err_;
  bool ok_;
};

// Calls incrementMe in an empty working directory, with stdout and stderr on
// files, and fails the test if it wrote or made anything: its only effect is
// the pointee.
void increment(int* ptr) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::string directory = testing::TempDir() + "increment-XXXXXX";
  ASSERT_NE(::mkdtemp(directory.data()), nullptr);
  std::filesystem::current_path(directory);
  std::uintmax_t outBytes = 0;
  std::uintmax_t errBytes = 0;
  bool redirected = false;
  {
    const Redirected streams(directory);
    redirected = streams.ok();
    if (redirected) {
      incrementMe(ptr);
      outBytes = streams.outBytes();
      errBytes = streams.errBytes();
    }
  }
  std::filesystem::current_path(home);
  const bool made = !std::filesystem::is_empty(directory);
  std::filesystem::remove_all(directory);
  ASSERT_TRUE(redirected) << "could not put stdout and stderr on files";
  EXPECT_EQ(outBytes, 0U) << "incrementMe wrote to stdout";
  EXPECT_EQ(errBytes, 0U) << "incrementMe wrote to stderr";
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
  increment(&value);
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
  increment(&value);
  increment(&value);
  EXPECT_EQ(value, 9);
  increment(&value);
  EXPECT_EQ(value, 10);
}

// Every slot in turn, so that a write to either neighbour (or past either end
// of the pointee) shows up as a changed element.
TEST(IncrementMeAliasing, OnlyThePointeeChanges) {
  constexpr std::array<int, 5> original{-3, 100, 0, INT_MAX - 1, INT_MIN};
  for (std::size_t i = 0; i < original.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "pointee index " << i);
    std::array<int, 5> values = original;
    increment(&values.at(i));
    std::array<int, 5> expected = original;
    ++expected.at(i);
    EXPECT_EQ(values, expected);
  }
}

}  // namespace
