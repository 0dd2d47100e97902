// Runs the built program as a child process and checks what it writes to
// stdout and stderr, and how it ends, always together.
#include <gtest/gtest.h>

#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The report, line by line: it must leave the program one line per write,
// each flushed before the next one is written.
constexpr std::string_view kBefore = "Double Value before : 1.5\n";
constexpr std::string_view kAfter = "Double Value after : 1.5\n";

std::string report() { return std::string(kBefore).append(kAfter); }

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
  TempFile() : path_(testing::TempDir() + "pointer-demo-XXXXXX") { makeTempFile(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile(TempFile&&) = delete;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() { ::unlink(path_.c_str()); }

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Both ends of a SOCK_SEQPACKET socket pair, which keeps each write a message
// of its own: the test reads from `mine` and hands `theirs` to the child.
struct Packets {
  Fd mine;
  Fd theirs;
};

Packets makePackets() {
  std::array<int, 2> ends{-1, -1};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    failSystem("socketpair");
  }
  return {Fd(ends[0]), Fd(ends[1])};
}

// How to start the child. Its stderr is always captured.
struct Launch {
  std::vector<std::string> args;
  std::vector<std::string> env;  // the child's entire environment
  enum class Input { devNull, closed, data } input = Input::devNull;
  std::string inputData;
  // Where the child's stdout goes: captured when empty, closed when it holds
  // -1, otherwise this descriptor.
  std::optional<int> stdoutFd;
  bool ignoreSigpipe = false;
  std::optional<rlim_t> fileSizeLimit;  // also ignores SIGXFSZ
};

struct Outcome {
  // What the child wrote, one element for each write call.
  std::vector<std::string> out;
  std::vector<std::string> err;
  int status = 0;
  std::string unreadInput;  // what was left of Launch::inputData
};

std::string text(const std::vector<std::string>& writes) {
  std::string all;
  for (const std::string& w : writes) {
    all += w;
  }
  return all;
}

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

// Between fork and exec the child makes system calls only, and allocates
// nothing, so it cannot trip over a lock that the test held when it forked.
// Each source descriptor is first lifted above the standard ones, so that
// none is overwritten by another's dup2 even when the test itself runs with
// 0, 1 or 2 closed.
[[noreturn]] void startChild(const char* path, char* const* argv, char* const* envp,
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
  ::execve(path, argv, envp);
  constexpr std::string_view kExecFailed = "test harness: exec failed\n";
  [[maybe_unused]] const auto ignored = ::write(2, kExecFailed.data(), kExecFailed.size());
  ::_exit(127);
}

// Receives from both sockets at once until the child has closed both, so a
// chatty child cannot block on one while the test waits on the other.
void drain(Fd& outSocket, std::vector<std::string>& out, Fd& errSocket,
           std::vector<std::string>& err) {
  std::array<pollfd, 2> fds{pollfd{outSocket.get(), POLLIN, 0}, pollfd{errSocket.get(), POLLIN, 0}};
  const std::array<std::vector<std::string>*, 2> sinks{&out, &err};
  std::vector<char> buffer(std::size_t{1} << 16);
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
      // MSG_TRUNC makes recv return the message's real length.
      const ssize_t n = ::recv(fds.at(i).fd, buffer.data(), buffer.size(), MSG_TRUNC);
      if (n > 0) {
        const auto length = static_cast<std::size_t>(n);
        if (length > buffer.size()) {
          throw std::runtime_error("the child wrote more in one go than the test can hold");
        }
        sinks.at(i)->emplace_back(buffer.data(), length);
      } else if (n == 0) {
        fds.at(i).fd = -1;
      } else if (errno != EINTR) {
        failSystem("recv");
      }
    }
  }
  outSocket.reset();
  errSocket.reset();
}

// Runs the program at `path` (absolute: no search) to its end.
Outcome run(const std::string& path, const Launch& launch) {
  std::vector<std::string> argvStrings{path};
  argvStrings.insert(argvStrings.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> envStrings = launch.env;
  const std::vector<char*> argv = cStrings(argvStrings);
  const std::vector<char*> envp = cStrings(envStrings);

  Fd in;
  Fd inputLeft;  // the test's own view of the child's stdin
  if (launch.input == Launch::Input::devNull) {
    in = openFile("/dev/null", O_RDONLY);
  } else if (launch.input == Launch::Input::data) {
    Pipe input = makePipe();
    // Small enough to sit in the pipe's buffer, so it can be written up front;
    // the write end then closes, and a reading child sees the end of input.
    if (::write(input.write.get(), launch.inputData.data(), launch.inputData.size()) !=
        static_cast<ssize_t>(launch.inputData.size())) {
      failSystem("write to stdin pipe");
    }
    inputLeft = Fd(::fcntl(input.read.get(), F_DUPFD_CLOEXEC, 0));
    if (inputLeft.get() < 0) {
      failSystem("fcntl");
    }
    in = std::move(input.read);
  }
  Packets outSocket = makePackets();
  Packets errSocket = makePackets();
  const int out = !launch.stdoutFd ? outSocket.theirs.get() : *launch.stdoutFd;

  const pid_t pid = ::fork();
  if (pid < 0) {
    failSystem("fork");
  }
  if (pid == 0) {
    startChild(path.c_str(), argv.data(), envp.data(), launch, in.get(), out,
               errSocket.theirs.get());
  }
  in.reset();
  outSocket.theirs.reset();
  errSocket.theirs.reset();

  Outcome outcome;
  drain(outSocket.mine, outcome.out, errSocket.mine, outcome.err);
  outcome.status = waitFor(pid);
  if (inputLeft.get() >= 0) {
    outcome.unreadInput = readAll(inputLeft.get());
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
  EXPECT_EQ(outcome.out, (std::vector<std::string>{std::string(kBefore), std::string(kAfter)}));
  EXPECT_EQ(text(outcome.err), "");
  EXPECT_EQ(describe(outcome.status), "exit 0");
}

TEST(Report, IsTwoLinesInOneWriteEachAndExitZero) {
  ASSERT_EQ(report().size(), 51U);
  expectReport(runProgram());
}

TEST(Report, RedirectedToAFileHoldsExactlyTheTwoLines) {
  const TempFile file;
  const Fd fd = openFile(file.path(), O_WRONLY | O_TRUNC);
  Launch launch;
  launch.stdoutFd = fd.get();
  const Outcome outcome = runProgram(launch);
  EXPECT_EQ(readFile(file.path()), report());
  EXPECT_EQ(text(outcome.err), "");
  EXPECT_EQ(describe(outcome.status), "exit 0");
}

struct Unaffected {
  std::string name;
  Launch launch;
};

void PrintTo(const Unaffected& c, std::ostream* os) { *os << c.name; }

class ReportIsUnaffectedBy : public testing::TestWithParam<Unaffected> {};

TEST_P(ReportIsUnaffectedBy, Condition) {
  const Outcome outcome = runProgram(GetParam().launch);
  expectReport(outcome);
  EXPECT_EQ(outcome.unreadInput, GetParam().launch.inputData) << "the program read its stdin";
}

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

// Where stdout leads in a failing case.
enum class Sink { fullDevice, closed, readerGone, fileSizeLimit };

struct WriteFailure {
  std::string name;
  Sink sink;
  std::string reason;
};

void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

class WriteFailureIsReported : public testing::TestWithParam<WriteFailure> {};

TEST_P(WriteFailureIsReported, InOneWriteOfOneLineWithExitOne) {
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
  // In one write, so that other writers to the same stderr cannot split it.
  EXPECT_EQ(outcome.err,
            std::vector<std::string>{"pointer-demo: write error: " + GetParam().reason + "\n"});
  EXPECT_EQ(describe(outcome.status), "exit 1");
  if (file) {
    EXPECT_EQ(readFile(file->path()), report().substr(0, kLimit));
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
  EXPECT_EQ(text(outcome.err), "");
  EXPECT_EQ(describe(outcome.status), "signal " + std::to_string(SIGPIPE));
}

// A locale whose decimal separator is a comma and whose C library messages
// are German, built with the tests.
constexpr std::string_view kTestLocales = POINTER_DEMO_TEST_LOCALES;

// Why the test locale cannot be used; empty when it can.
std::string germanLocaleProblem() {
  const std::string dir(kTestLocales);
  if (std::filesystem::exists(dir + "/failure.txt")) {
    return readFile(dir + "/failure.txt");
  }
  if (!std::filesystem::exists(dir + "/de_DE.UTF-8")) {
    return "the test locale " + dir + "/de_DE.UTF-8 has not been built";
  }
  return {};
}

Launch inGermanLocale(const std::string& variable) {
  return withEnv({"LOCPATH=" + std::string(kTestLocales), variable + "=de_DE.UTF-8"});
}

// Each build of main.cpp that the locale cases run: the shipped one, and a
// dynamically linked one, whose libstdc++ would honour a named locale's
// number format if the program ever adopted one.
struct Build {
  const char* name;
  const char* path;
};

constexpr std::array<Build, 2> kBuilds{Build{"Shipped", POINTER_DEMO_EXE},
                                       Build{"Dynamic", POINTER_DEMO_DYNAMIC_EXE}};

class GermanLocale : public testing::TestWithParam<std::tuple<std::string, Build>> {
 protected:
  void SetUp() override {
    const std::string problem = germanLocaleProblem();
    if (!problem.empty()) {
      GTEST_SKIP() << problem;
    }
  }
  [[nodiscard]] static Launch launch() { return inGermanLocale(std::get<0>(GetParam())); }
  [[nodiscard]] static std::string program() { return std::get<1>(GetParam()).path; }
};

std::string rowName(const testing::TestParamInfo<GermanLocale::ParamType>& row) {
  return std::get<0>(row.param) + "_" + std::get<1>(row.param).name;
}

class GermanLocaleNumbers : public GermanLocale {};

TEST_P(GermanLocaleNumbers, ReportKeepsTheDecimalPoint) {
  // Without this the case would pass just as well with a locale that failed
  // to load and left the C library in "C".
  Launch probe = launch();
  probe.args = {"decimal_point"};
  const Outcome decimalPoint = run(POINTER_DEMO_LOCALE_TOOL, probe);
  ASSERT_EQ(text(decimalPoint.err), "");
  ASSERT_EQ(text(decimalPoint.out), ",\n") << "the test locale does not use a decimal comma";

  expectReport(run(program(), launch()));
}

INSTANTIATE_TEST_SUITE_P(Variables, GermanLocaleNumbers,
                         testing::Combine(testing::Values("LC_ALL", "LC_NUMERIC", "LANG"),
                                          testing::ValuesIn(kBuilds)),
                         rowName);

class GermanLocaleMessages : public GermanLocale {};

TEST_P(GermanLocaleMessages, WriteErrorReasonStaysInEnglish) {
  // Proof that the C library's own messages are German in this locale.
  Launch probe = launch();
  probe.args = {"/nonexistent"};
  const Outcome missingFile = run(POINTER_DEMO_CAT_TOOL, probe);
  ASSERT_NE(text(missingFile.err).find("nicht gefunden"), std::string::npos)
      << "the C library's messages are not German here (is libc-l10n installed?): "
      << text(missingFile.err);

  Launch full = launch();
  const Fd device = openFile("/dev/full", O_WRONLY);
  full.stdoutFd = device.get();
  const Outcome outcome = run(program(), full);
  EXPECT_EQ(outcome.err,
            std::vector<std::string>{"pointer-demo: write error: No space left on device\n"});
  EXPECT_EQ(describe(outcome.status), "exit 1");
}

INSTANTIATE_TEST_SUITE_P(Variables, GermanLocaleMessages,
                         testing::Combine(testing::Values("LC_ALL", "LC_MESSAGES", "LANG"),
                                          testing::ValuesIn(kBuilds)),
                         rowName);

}  // namespace
