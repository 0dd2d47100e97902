// Runs the built program as a child process and checks what it writes to
// stdout and stderr, and how it ends, always together.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "program_runner.hpp"

namespace {

// The report, line by line: it must leave the program one line per write,
// each flushed before the next one is written.
constexpr std::string_view kBefore = "Double Value before : 1.5\n";
constexpr std::string_view kAfter = "Double Value after : 1.5\n";

std::string report() { return std::string(kBefore).append(kAfter); }

// Names each case of a table after its row.
struct RowName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

Outcome runProgram(const Launch& launch = {}) { return run(POINTER_DEMO_EXE, launch); }

// A zero-length write shows too, as an empty element of its own. A terminal
// keeps the bytes but not where one write ends.
void expectReport(const Outcome& outcome, Launch::Output output = Launch::Output::socket) {
  if (output == Launch::Output::terminal) {
    EXPECT_EQ(text(outcome.out), report());
  } else {
    EXPECT_EQ(outcome.out, (std::vector<std::string>{std::string(kBefore), std::string(kAfter)}));
  }
  EXPECT_EQ(outcome.err, std::vector<std::string>{});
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
  EXPECT_EQ(outcome.err, std::vector<std::string>{});
  EXPECT_EQ(describe(outcome.status), "exit 0");
}

struct Unaffected {
  std::string name;
  Launch launch;
};

void PrintTo(const Unaffected& c, std::ostream* os) { *os << c.name; }

class ReportIsUnaffectedBy : public testing::TestWithParam<Unaffected> {};

TEST_P(ReportIsUnaffectedBy, Condition) {
  const Launch& launch = GetParam().launch;
  const Outcome outcome = runProgram(launch);
  expectReport(outcome, launch.output);
  EXPECT_EQ(outcome.unreadInput, launch.inputData) << "the program read its stdin";
  EXPECT_EQ(outcome.fd3, "") << "the program wrote to descriptor 3";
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

Launch withOutput(Launch::Output output) {
  Launch launch;
  launch.output = output;
  return launch;
}

Launch withEnv(std::vector<std::string> env) {
  Launch launch;
  launch.env = std::move(env);
  return launch;
}

Launch withEmptyFd3() {
  Launch launch;
  launch.emptyFd3 = true;
  return launch;
}

constexpr const char* kInput = "2.5\n-1\nquit\n";

INSTANTIATE_TEST_SUITE_P(
    Surroundings, ReportIsUnaffectedBy,
    testing::Values(Unaffected{"LoneVersionFlag", withArgs({"--version"})},
                    Unaffected{"LoneHelpFlag", withArgs({"--help"})},
                    Unaffected{"HelpAndVersionFlags", withArgs({"--help", "--version"})},
                    Unaffected{"OneEmptyArgument", withArgs({""})},
                    Unaffected{"NumbersAndOptionsEnd", withArgs({"--", "-1", "2.5", "1e9"})},
                    Unaffected{"ManyArguments", withArgs(std::vector<std::string>(200, "arg"))},
                    Unaffected{"StdinClosed", withInput(Launch::Input::closed)},
                    Unaffected{"StdinPipeWithData", withInput(Launch::Input::pipe, kInput)},
                    Unaffected{"StdinFileWithData", withInput(Launch::Input::file, kInput)},
                    Unaffected{"StdinTerminalWithData", withInput(Launch::Input::terminal, kInput)},
                    // Packet mode keeps each write a packet of its own, as the socket does.
                    Unaffected{"StdoutPacketPipe", withOutput(Launch::Output::packetPipe)},
                    Unaffected{"StdoutTerminal", withOutput(Launch::Output::terminal)},
                    Unaffected{"Descriptor3OnAnEmptyFile", withEmptyFd3()},
                    Unaffected{"UnrelatedEnvironment",
                               withEnv({"POSIXLY_CORRECT=1", "TERM=dumb", "COLUMNS=5",
                                        "LANG=xx_YY.UTF-8", "LC_ALL=no_such_locale"})}),
    RowName());

// Where stdout (and in one case stderr) leads in a failing case.
enum class Sink {
  fullDevice,
  closed,
  readerGone,
  fileSizeLimit,
  fullNonBlockingPipe,
  bothFullDevice,
  silentFailure,  // fwrite to stdout fails and sets no errno
};

struct FailingSink {
  std::string name;
  Sink sink;
  bool ignoreSignal;  // SIGPIPE or SIGXFSZ, for the sinks that raise one
  std::vector<std::string> err;
  std::string status;
};

void PrintTo(const FailingSink& c, std::ostream* os) { *os << c.name; }

class WriteFailure : public testing::TestWithParam<FailingSink> {};

// A pipe whose buffer is full, in non-blocking mode: a write fails at once.
Pipe makeFullPipe() {
  Pipe pipe = makePipe(O_NONBLOCK);
  const std::array<char, 4096> block{};
  while (::write(pipe.write.get(), block.data(), block.size()) > 0) {
  }
  if (errno != EAGAIN) {
    failSystem("fill a pipe");
  }
  return pipe;
}

TEST_P(WriteFailure, EndsTheProgramAsTheRowSays) {
  const FailingSink& row = GetParam();
  Launch launch;
  std::string program = POINTER_DEMO_EXE;
  Fd sink;
  Pipe pipe;
  std::optional<TempFile> file;
  // The file limit lets the first line through and cuts the second one short,
  // so these cases also cover a failure after a successful write.
  constexpr rlim_t kLimit = 30;
  switch (row.sink) {
    case Sink::fullDevice:
      sink = openFile("/dev/full", O_WRONLY);
      break;
    case Sink::closed:
      sink = Fd(-1);
      break;
    case Sink::readerGone:
      pipe = makePipe();
      pipe.read.reset();
      sink = std::move(pipe.write);
      launch.ignoreSigpipe = row.ignoreSignal;
      break;
    case Sink::fileSizeLimit:
      file.emplace();
      sink = openFile(file->path(), O_WRONLY | O_TRUNC);
      launch.fileSizeLimit = kLimit;
      launch.ignoreSigxfsz = row.ignoreSignal;
      break;
    case Sink::fullNonBlockingPipe:
      pipe = makeFullPipe();  // its read end stays open meanwhile
      sink = std::move(pipe.write);
      break;
    case Sink::bothFullDevice:
      sink = openFile("/dev/full", O_WRONLY);
      launch.stderrFd = sink.get();
      break;
    case Sink::silentFailure:
      // The shipped program may be static, which takes no preloaded library.
      program = POINTER_DEMO_DYNAMIC_EXE;
      // An AddressSanitizer build would otherwise refuse to start with it.
      launch.env = {"LD_PRELOAD=" POINTER_DEMO_SILENT_FAILURE,
                    "LD_LIBRARY_PATH=" POINTER_DEMO_SILENT_FAILURE_DIR,
                    "ASAN_OPTIONS=verify_asan_link_order=0"};
      sink = openFile("/dev/null", O_WRONLY);
      break;
  }
  launch.stdoutFd = sink.get();

  const Outcome outcome = run(program, launch);
  // In one write, so that other writers to the same stderr cannot split it.
  EXPECT_EQ(outcome.err, row.err);
  EXPECT_EQ(describe(outcome.status), row.status);
  if (file) {
    EXPECT_EQ(readFile(file->path()), report().substr(0, kLimit));
  }
}

std::vector<std::string> diagnostic(const std::string& reason) {
  return {"pointer-demo: write error: " + reason + "\n"};
}

constexpr const char* kExitOne = "exit 1";

INSTANTIATE_TEST_SUITE_P(
    Sinks, WriteFailure,
    testing::Values(FailingSink{"FullDevice", Sink::fullDevice, false,
                                diagnostic("No space left on device"), kExitOne},
                    FailingSink{"StdoutClosed", Sink::closed, false,
                                diagnostic("Bad file descriptor"), kExitOne},
                    FailingSink{"BrokenPipeWithSigpipeIgnored", Sink::readerGone, true,
                                diagnostic("Broken pipe"), kExitOne},
                    // As for any program that writes, the signal ends it silently.
                    FailingSink{"BrokenPipeWithDefaultSigpipe",
                                Sink::readerGone,
                                false,
                                {},
                                "signal " + std::to_string(SIGPIPE)},
                    FailingSink{"FileSizeLimitWithSigxfszIgnored", Sink::fileSizeLimit, true,
                                diagnostic("File too large"), kExitOne},
                    FailingSink{"FileSizeLimitWithDefaultSigxfsz",
                                Sink::fileSizeLimit,
                                false,
                                {},
                                "signal " + std::to_string(SIGXFSZ)},
                    FailingSink{"FullNonBlockingPipe", Sink::fullNonBlockingPipe, false,
                                diagnostic("Resource temporarily unavailable"), kExitOne},
                    // Nowhere left to say it, but still no crash.
                    FailingSink{
                        "StdoutAndStderrBothFull", Sink::bothFullDevice, false, {}, kExitOne},
                    FailingSink{"FailureThatSetsNoErrno",
                                Sink::silentFailure,
                                false,
                                {"pointer-demo: write error\n"},
                                kExitOne}),
    RowName());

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
  if (text(decimalPoint.out) != ",\n") {
    GTEST_SKIP() << "the test locale has no decimal comma here: locale decimal_point printed \""
                 << text(decimalPoint.out) << "\" and \"" << text(decimalPoint.err) << "\"";
  }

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
  if (text(missingFile.err).find("nicht gefunden") == std::string::npos) {
    GTEST_SKIP() << "the C library's messages are not German here (is libc-l10n installed?): "
                 << text(missingFile.err);
  }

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

#if !POINTER_DEMO_SANITIZED
// Whether the program got as far as running at all: below some RLIMIT_DATA
// the loader cannot map the libraries, says so and exits 127 (the program
// itself never does), and lower still the kernel kills the new image first.
bool started(const Outcome& outcome) {
  const std::string status = describe(outcome.status);
  const bool loaderFailed = status == "exit 127" && outcome.out.empty();
  const bool killedAtOnce =
      status == "signal " + std::to_string(SIGSEGV) && outcome.out.empty() && outcome.err.empty();
  return !loaderFailed && !killedAtOnce;
}

void expectFullDeviceReported(Launch launch) {
  const Fd device = openFile("/dev/full", O_WRONLY);
  launch.stdoutFd = device.get();
  const Outcome outcome = run(POINTER_DEMO_DYNAMIC_EXE, launch);
  EXPECT_EQ(outcome.err,
            std::vector<std::string>{"pointer-demo: write error: No space left on device\n"});
  EXPECT_EQ(describe(outcome.status), "exit 1");
}

// The diagnostic must not need the heap, which may be what ran short. The
// test raises the dynamic build's RLIMIT_DATA step by step, from where it
// cannot start, through where the C library cannot allocate stdout's buffer
// (the report then leaves unbuffered, in more than two writes), to well past
// that. At every limit that the program starts under, the report must be
// right and a failed write must be reported.
enum class Start { no, buffered, unbuffered };

// Runs the report, and a failed write, under one RLIMIT_DATA.
Start checkUnderDataLimit(rlim_t limit) {
  Launch launch;
  launch.dataLimit = limit;
  const Outcome outcome = run(POINTER_DEMO_DYNAMIC_EXE, launch);
  if (!started(outcome)) {
    return Start::no;
  }
  EXPECT_EQ(text(outcome.out), report());
  EXPECT_EQ(describe(outcome.status), "exit 0");
  expectFullDeviceReported(launch);
  return outcome.out.size() > 2 ? Start::unbuffered : Start::buffered;
}

TEST(ShortHeap, WriteErrorIsReportedAtEveryDataLimitThatTheProgramStartsUnder) {
  constexpr rlim_t kStep = 4096;
  constexpr rlim_t kHighest = 256 * kStep;  // 1 MiB
  bool startedOnce = false;
  bool starved = false;  // seen a run that could not allocate stdout's buffer
  for (rlim_t limit = kStep; limit <= kHighest; limit += kStep) {
    SCOPED_TRACE(testing::Message() << "RLIMIT_DATA " << limit / 1024 << " KiB");
    const Start start = checkUnderDataLimit(limit);
    if (start == Start::no) {
      ASSERT_FALSE(startedOnce) << "it did not start under a limit above one that it started under";
      continue;
    }
    startedOnce = true;
    starved = starved || start == Start::unbuffered;
  }
  EXPECT_TRUE(starved) << "no limit was found at which the program starts but cannot allocate";
}
#endif

// What the build asks of the linker and the compiler, checked on each build
// of main.cpp that the tests run: by what the ELF file and the object say,
// not by how a particular linker lays them out.
struct Linked {
  std::string name;
  std::string program;
  std::string object;  // main.cpp's object file for that program
  bool staticPie;      // else a dynamically linked PIE
};

void PrintTo(const Linked& c, std::ostream* os) { *os << c.name; }

class Protections : public testing::TestWithParam<Linked> {};

std::string readelf(const std::vector<std::string>& args) {
  Launch launch;
  launch.args = args;
  const Outcome outcome = run(POINTER_DEMO_READELF_TOOL, launch);
  EXPECT_EQ(describe(outcome.status), "exit 0") << text(outcome.err);
  return text(outcome.out);
}

// Whether `text` holds a match of the extended regular expression `pattern`,
// in which `.` stops at a line's end. The C library's matcher, not <regex>,
// which would take this file most of its compile time.
bool contains(const std::string& text, const char* pattern) {
  regex_t compiled{};
  if (::regcomp(&compiled, pattern, REG_EXTENDED | REG_NOSUB | REG_NEWLINE) != 0) {
    throw std::invalid_argument(std::string("bad pattern: ") + pattern);
  }
  const bool found = ::regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
  ::regfree(&compiled);
  return found;
}

// A property of the ELF file, as readelf shows it, and the fault that its
// absence (or, where not wanted, its presence) reveals.
struct Property {
  bool wanted;
  const char* pattern;
  const char* fault;
};

TEST_P(Protections, AreAllInPlace) {
  const Linked& row = GetParam();
  const std::string elf =
      readelf({"--file-header", "--program-headers", "--dynamic", "--wide", row.program});
  const std::array<Property, 6> properties{{
      {true, R"(Type:\s+DYN\b)", "not position-independent: not of ELF type DYN"},
      {true, R"(\(FLAGS_1\).*\bPIE\b)", "not flagged a position-independent executable"},
      {true, R"(\bGNU_RELRO\b)", "no segment made read-only after relocation"},
      {true, R"(\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b)",
       "bound lazily, so not all of its relocated data can be made read-only"},
      {true, R"(\bGNU_STACK\s+(0x[0-9a-f]+\s+){5}RW?\s)", "no non-executable stack asked for"},
      {!row.staticPie, R"(\bINTERP\b)",
       row.staticPie ? "asks for a dynamic loader" : "names no ELF interpreter"},
  }};
  for (const Property& p : properties) {
    EXPECT_EQ(contains(elf, p.pattern), p.wanted) << p.fault;
  }
  EXPECT_TRUE(contains(readelf({"--syms", "--wide", row.object}), R"(\bUND\s+__stack_chk_fail\b)"))
      << "main.cpp was compiled without a stack protector";
}

INSTANTIATE_TEST_SUITE_P(Builds, Protections,
                         testing::Values(Linked{"Shipped", POINTER_DEMO_EXE, POINTER_DEMO_OBJECT,
                                                POINTER_DEMO_STATIC_PIE},
                                         Linked{"Dynamic", POINTER_DEMO_DYNAMIC_EXE,
                                                POINTER_DEMO_DYNAMIC_OBJECT, false}),
                         RowName());

}  // namespace
