// Runs the built program as a child process and checks what it writes to
// stdout and stderr, and how it ends, always together.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kReport =
    "Double Value before : 1.5\n"
    "Double Value after : 1.5\n";

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

[[noreturn]] void failSystem(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct Pipe {
  Fd read;
  Fd write;
};

Pipe makePipe() {
  std::array<int, 2> ends{-1, -1};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    failSystem("pipe2");
  }
  return {Fd(ends[0]), Fd(ends[1])};
}

Fd openFile(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) {
    failSystem(path.c_str());
  }
  return Fd(fd);
}

std::string readFile(const std::string& path) {
  const std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// A fresh, empty file under GoogleTest's temporary directory, removed again
// when the test is done.
class TempFile {
 public:
  TempFile() : path_(testing::TempDir() + "pointer-demo-XXXXXX") {
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) {
      failSystem("mkstemp");
    }
    ::close(fd);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile(TempFile&&) = delete;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() { ::unlink(path_.c_str()); }

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// How to start the child. Its stderr is always captured.
struct Launch {
  std::vector<std::string> args;
  std::vector<std::string> env;  // the child's entire environment
  enum class Input { devNull, closed, data } input = Input::devNull;
  std::string inputData;
  // Where the child's stdout goes: captured through a pipe when empty, closed
  // when it holds -1, otherwise this descriptor.
  std::optional<int> stdoutFd;
  bool ignoreSigpipe = false;
  std::optional<rlim_t> fileSizeLimit;  // also ignores SIGXFSZ
};

struct Outcome {
  std::string out;
  std::string err;
  int status = 0;
};

// "exit N" or "signal N", so that a failed expectation reads well.
std::string describe(int status) {
  if (WIFEXITED(status)) {
    return "exit " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "signal " + std::to_string(WTERMSIG(status));
  }
  return "status " + std::to_string(status);
}

std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers(strings.size() + 1, nullptr);
  std::transform(strings.begin(), strings.end(), pointers.begin(),
                 [](std::string& s) { return s.data(); });
  return pointers;
}

// Only async-signal-safe calls between fork and exec. Each source descriptor
// is first lifted above the standard ones, so that none is overwritten by
// another's dup2 even when the test itself runs with 0, 1 or 2 closed.
[[noreturn]] void startChild(const char* file, char* const* argv, char* const* envp,
                             const Launch& launch, int in, int out, int err) {
  constexpr int kAboveStandard = 10;
  const std::array<int, 3> sources{in, out, err};
  std::array<int, 3> lifted{-1, -1, -1};
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources.at(i) >= 0) {
      lifted.at(i) = ::fcntl(sources.at(i), F_DUPFD_CLOEXEC, kAboveStandard);
      if (lifted.at(i) < 0) {
        ::_exit(126);
      }
    }
  }
  for (int target = 0; target < 3; ++target) {
    const int source = lifted.at(static_cast<std::size_t>(target));
    if (source < 0) {
      ::close(target);
    } else if (::dup2(source, target) < 0) {
      ::_exit(126);
    }
  }
  static_cast<void>(::signal(SIGPIPE, launch.ignoreSigpipe ? SIG_IGN : SIG_DFL));
  if (launch.fileSizeLimit) {
    const rlimit limit{*launch.fileSizeLimit, *launch.fileSizeLimit};
    static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::_exit(126);
    }
  }
  ::execvpe(file, argv, envp);
  constexpr std::string_view kExecFailed = "test harness: exec failed\n";
  [[maybe_unused]] const auto ignored = ::write(2, kExecFailed.data(), kExecFailed.size());
  ::_exit(127);
}

// Reads both pipes at once until both are closed, so a chatty child cannot
// block on one while the test waits on the other.
void drain(Fd& outPipe, std::string& out, Fd& errPipe, std::string& err) {
  std::array<pollfd, 2> fds{pollfd{outPipe.get(), POLLIN, 0}, pollfd{errPipe.get(), POLLIN, 0}};
  const std::array<std::string*, 2> sinks{&out, &err};
  std::array<char, 4096> buffer{};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      failSystem("poll");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds.at(i).fd < 0 || fds.at(i).revents == 0) {
        continue;
      }
      const ssize_t n = ::read(fds.at(i).fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks.at(i)->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds.at(i).fd = -1;
      }
    }
  }
  outPipe.reset();
  errPipe.reset();
}

Outcome run(const std::string& file, const Launch& launch) {
  std::vector<std::string> argvStrings{file};
  argvStrings.insert(argvStrings.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> envStrings = launch.env;
  const std::vector<char*> argv = cStrings(argvStrings);
  const std::vector<char*> envp = cStrings(envStrings);

  Fd in;
  if (launch.input == Launch::Input::devNull) {
    in = openFile("/dev/null", O_RDONLY);
  } else if (launch.input == Launch::Input::data) {
    Pipe input = makePipe();
    // Small enough to sit in the pipe's buffer, so it can be written up front.
    if (::write(input.write.get(), launch.inputData.data(), launch.inputData.size()) !=
        static_cast<ssize_t>(launch.inputData.size())) {
      failSystem("write to stdin pipe");
    }
    in = std::move(input.read);
  }
  Pipe outPipe = makePipe();
  Pipe errPipe = makePipe();
  const int out = !launch.stdoutFd ? outPipe.write.get() : *launch.stdoutFd;

  const pid_t pid = ::fork();
  if (pid < 0) {
    failSystem("fork");
  }
  if (pid == 0) {
    startChild(file.c_str(), argv.data(), envp.data(), launch, in.get(), out, errPipe.write.get());
  }
  in.reset();
  outPipe.write.reset();
  errPipe.write.reset();

  Outcome outcome;
  drain(outPipe.read, outcome.out, errPipe.read, outcome.err);
  while (::waitpid(pid, &outcome.status, 0) < 0) {
    if (errno != EINTR) {
      failSystem("waitpid");
    }
  }
  return outcome;
}

// Names each case of a table after its row.
struct RowName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

Outcome runProgram(const Launch& launch = {}) { return run(POINTER_DEMO_EXE, launch); }

void expectReport(const Outcome& outcome) {
  EXPECT_EQ(outcome.out, kReport);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(describe(outcome.status), "exit 0");
}

TEST(Report, IsExactlyTheTwoLinesAndExitZero) {
  ASSERT_EQ(kReport.size(), 51U);
  expectReport(runProgram());
}

TEST(Report, RedirectedToAFileHoldsExactlyTheTwoLines) {
  const TempFile file;
  const Fd fd = openFile(file.path(), O_WRONLY | O_TRUNC);
  Launch launch;
  launch.stdoutFd = fd.get();
  const Outcome outcome = runProgram(launch);
  EXPECT_EQ(readFile(file.path()), kReport);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(describe(outcome.status), "exit 0");
}

struct Unaffected {
  std::string name;
  Launch launch;
};

void PrintTo(const Unaffected& c, std::ostream* os) { *os << c.name; }

class ReportIsUnaffectedBy : public testing::TestWithParam<Unaffected> {};

TEST_P(ReportIsUnaffectedBy, Condition) { expectReport(runProgram(GetParam().launch)); }

Launch withArgs(std::vector<std::string> args) {
  Launch launch;
  launch.args = std::move(args);
  return launch;
}

Launch withInput(Launch::Input input, std::string data = {}) {
  Launch launch;
  launch.input = input;
  launch.inputData = std::move(data);
  return launch;
}

Launch withEnv(std::vector<std::string> env) {
  Launch launch;
  launch.env = std::move(env);
  return launch;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReportIsUnaffectedBy,
    testing::Values(Unaffected{"HelpAndVersionFlags", withArgs({"--help", "--version"})},
                    Unaffected{"OneEmptyArgument", withArgs({""})},
                    Unaffected{"NumbersAndOptionsEnd", withArgs({"--", "-1", "2.5", "1e9"})},
                    Unaffected{"ManyArguments", withArgs(std::vector<std::string>(200, "arg"))},
                    Unaffected{"StdinClosed", withInput(Launch::Input::closed)},
                    Unaffected{"StdinWithData", withInput(Launch::Input::data, "2.5\n-1\nquit\n")},
                    Unaffected{"UnrelatedEnvironment",
                               withEnv({"POSIXLY_CORRECT=1", "TERM=dumb", "COLUMNS=5",
                                        "LANG=xx_YY.UTF-8", "LC_ALL=no_such_locale"})}),
    RowName());

// Where the system's localedef and locale are found.
constexpr const char* kToolPath = "PATH=/usr/bin:/bin";

// A comma-decimal locale built for these tests alone, so that they never
// depend on which locales the machine happens to have. Built once per test
// process and removed at its exit.
class CommaLocaleDir {
 public:
  CommaLocaleDir() {
    std::string dir = testing::TempDir() + "pointer-demo-locales-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
      failure_ = "mkdtemp failed";
      return;
    }
    path_ = dir;
    Launch build = withArgs({"-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"});
    build.env = {kToolPath};
    const Outcome outcome = run("localedef", build);
    if (describe(outcome.status) != "exit 0") {
      failure_ = "localedef could not build de_DE.UTF-8 (" + describe(outcome.status) +
                 "): " + outcome.err;
    }
  }
  CommaLocaleDir(const CommaLocaleDir&) = delete;
  CommaLocaleDir& operator=(const CommaLocaleDir&) = delete;
  CommaLocaleDir(CommaLocaleDir&&) = delete;
  CommaLocaleDir& operator=(CommaLocaleDir&&) = delete;
  ~CommaLocaleDir() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }

  [[nodiscard]] const std::string& path() const { return path_; }
  // Why the locale could not be built; empty when it was.
  [[nodiscard]] const std::string& failure() const { return failure_; }

 private:
  std::string path_;
  std::string failure_;
};

const CommaLocaleDir& commaLocale() {
  static const CommaLocaleDir dir;
  return dir;
}

class CommaLocale : public testing::TestWithParam<std::string> {};

TEST_P(CommaLocale, StillPrintsADecimalPoint) {
  const CommaLocaleDir& locale = commaLocale();
  if (!locale.failure().empty()) {
    GTEST_SKIP() << locale.failure();
  }
  const Launch launch = withEnv({"LOCPATH=" + locale.path(), GetParam() + "=de_DE.UTF-8"});

  // Without this the case would pass just as well with a locale that failed
  // to load and left the C library in "C".
  Launch probe = launch;
  probe.args = {"decimal_point"};
  probe.env.emplace_back(kToolPath);
  const Outcome decimalPoint = run("locale", probe);
  ASSERT_EQ(decimalPoint.err, "");
  ASSERT_EQ(decimalPoint.out, ",\n") << "the test locale does not use a decimal comma";

  expectReport(runProgram(launch));
}

INSTANTIATE_TEST_SUITE_P(Variables, CommaLocale, testing::Values("LC_ALL", "LC_NUMERIC", "LANG"),
                         [](const testing::TestParamInfo<std::string>& row) { return row.param; });

// Where stdout leads in a failing case.
enum class Sink { fullDevice, closed, readerGone, fileSizeLimit };

struct WriteFailure {
  std::string name;
  Sink sink;
  std::string reason;
};

void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

class WriteFailureIsReported : public testing::TestWithParam<WriteFailure> {};

TEST_P(WriteFailureIsReported, OnOneLineWithExitOne) {
  Launch launch;
  Fd sink;
  std::optional<TempFile> file;
  // The file limit lets the first line through and cuts the second one short,
  // so this case also covers a failure after a successful write.
  constexpr rlim_t kLimit = 30;
  switch (GetParam().sink) {
    case Sink::fullDevice:
      sink = openFile("/dev/full", O_WRONLY);
      break;
    case Sink::closed:
      sink = Fd(-1);
      break;
    case Sink::readerGone: {
      Pipe pipe = makePipe();
      pipe.read.reset();
      sink = std::move(pipe.write);
      launch.ignoreSigpipe = true;
      break;
    }
    case Sink::fileSizeLimit:
      file.emplace();
      sink = openFile(file->path(), O_WRONLY | O_TRUNC);
      launch.fileSizeLimit = kLimit;
      break;
  }
  launch.stdoutFd = sink.get();

  const Outcome outcome = runProgram(launch);
  EXPECT_EQ(outcome.err, "pointer-demo: write error: " + GetParam().reason + "\n");
  EXPECT_EQ(describe(outcome.status), "exit 1");
  if (file) {
    EXPECT_EQ(readFile(file->path()), kReport.substr(0, kLimit));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, WriteFailureIsReported,
    testing::Values(WriteFailure{"FullDevice", Sink::fullDevice, "No space left on device"},
                    WriteFailure{"StdoutClosed", Sink::closed, "Bad file descriptor"},
                    WriteFailure{"BrokenPipeWithSigpipeIgnored", Sink::readerGone, "Broken pipe"},
                    WriteFailure{"FileSizeLimitInSecondLine", Sink::fileSizeLimit,
                                 "File too large"}),
    RowName());

TEST(BrokenPipe, WithDefaultSigpipeEndsTheProgramSilently) {
  Pipe pipe = makePipe();
  pipe.read.reset();
  Launch launch;
  launch.stdoutFd = pipe.write.get();
  const Outcome outcome = runProgram(launch);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(describe(outcome.status), "signal " + std::to_string(SIGPIPE));
}

}  // namespace
