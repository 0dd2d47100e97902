// Runs the built program as a child process and checks what it writes to
// stdout and stderr, and how it ends, always together.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex.h>
#include <sys/socket.h>

#include <algorithm>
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
  silentFailure,   // fwrite to stdout fails and sets no errno
  packetPeerGone,  // a SOCK_SEQPACKET socket whose other end has closed
  streamPeerGone,  // a SOCK_STREAM socket whose other end has closed
  // A file whose writes succeed but whose close fails, as on NFS or FUSE.
  closeFailsWithIoError,
  closeFailsOverQuota,
};

// What the parent left the sink's signal (SIGPIPE or SIGXFSZ) at.
enum class Signal { byDefault, ignored, blocked };

struct FailingSink {
  std::string name;
  Sink sink;
  Signal signal;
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

// One end of a socket pair whose other end is already closed.
Fd makeSocketWithoutPeer(int type) {
  std::array<int, 2> ends{-1, -1};
  if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    failSystem("socketpair");
  }
  ::close(ends[1]);
  return Fd(ends[0]);
}

TEST_P(WriteFailure, EndsTheProgramAsTheRowSays) {
  const FailingSink& row = GetParam();
  Launch launch;
  std::string program = POINTER_DEMO_EXE;
  Fd sink;
  Pipe pipe;
  std::optional<TempFile> file;
  // What the file must hold at the end.
  std::string written;
  // The file limit lets the first line through and cuts the second one short,
  // so these cases also cover a failure after a successful write.
  constexpr rlim_t kLimit = 30;
  // The signal that the sink raises, if any.
  int raised = SIGPIPE;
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
      break;
    case Sink::fileSizeLimit:
      file.emplace();
      sink = openFile(file->path(), O_WRONLY | O_TRUNC);
      launch.fileSizeLimit = kLimit;
      raised = SIGXFSZ;
      written = report().substr(0, kLimit);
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
                    "ASAN_OPTIONS=verify_asan_link_order=0"};
      sink = openFile("/dev/null", O_WRONLY);
      break;
    case Sink::packetPeerGone:
      sink = makeSocketWithoutPeer(SOCK_SEQPACKET);
      break;
    case Sink::streamPeerGone:
      sink = makeSocketWithoutPeer(SOCK_STREAM);
      break;
    case Sink::closeFailsWithIoError:
    case Sink::closeFailsOverQuota:
      file.emplace();
      sink = openFile(file->path(), O_WRONLY | O_TRUNC);
      launch.closeStdoutError = row.sink == Sink::closeFailsWithIoError ? EIO : EDQUOT;
      written = report();
      break;
  }
  launch.stdoutFd = sink.get();
  launch.ignoreSigpipe = row.signal == Signal::ignored && raised == SIGPIPE;
  launch.ignoreSigxfsz = row.signal == Signal::ignored && raised == SIGXFSZ;
  if (row.signal == Signal::blocked) {
    launch.blockedSignals = {raised};
  }

  const Outcome outcome = run(program, launch);
  // In one write, so that other writers to the same stderr cannot split it.
  EXPECT_EQ(outcome.err, row.err);
  EXPECT_EQ(describe(outcome.status), row.status);
  if (file) {
    EXPECT_EQ(readFile(file->path()), written);
  }
}

std::vector<std::string> diagnostic(const std::string& reason) {
  return {"pointer-demo: write error: " + reason + "\n"};
}

constexpr const char* kExitOne = "exit 1";

INSTANTIATE_TEST_SUITE_P(
    Sinks, WriteFailure,
    testing::Values(
        FailingSink{"FullDevice", Sink::fullDevice, Signal::byDefault,
                    diagnostic("No space left on device"), kExitOne},
        FailingSink{"StdoutClosed", Sink::closed, Signal::byDefault,
                    diagnostic("Bad file descriptor"), kExitOne},
        FailingSink{"BrokenPipeWithSigpipeIgnored", Sink::readerGone, Signal::ignored,
                    diagnostic("Broken pipe"), kExitOne},
        // A blocked signal stays pending and is never delivered, so the
        // write fails as if it were ignored.
        FailingSink{"BrokenPipeWithSigpipeBlocked", Sink::readerGone, Signal::blocked,
                    diagnostic("Broken pipe"), kExitOne},
        // As for any program that writes, the signal ends it silently.
        FailingSink{"BrokenPipeWithDefaultSigpipe",
                    Sink::readerGone,
                    Signal::byDefault,
                    {},
                    "signal " + std::to_string(SIGPIPE)},
        FailingSink{"StreamSocketPeerGone",
                    Sink::streamPeerGone,
                    Signal::byDefault,
                    {},
                    "signal " + std::to_string(SIGPIPE)},
        // The kernel raises no SIGPIPE for a packet socket, whatever its
        // handling.
        FailingSink{"PacketSocketPeerGone", Sink::packetPeerGone, Signal::byDefault,
                    diagnostic("Broken pipe"), kExitOne},
        FailingSink{"FileSizeLimitWithSigxfszIgnored", Sink::fileSizeLimit, Signal::ignored,
                    diagnostic("File too large"), kExitOne},
        FailingSink{"FileSizeLimitWithSigxfszBlocked", Sink::fileSizeLimit, Signal::blocked,
                    diagnostic("File too large"), kExitOne},
        FailingSink{"FileSizeLimitWithDefaultSigxfsz",
                    Sink::fileSizeLimit,
                    Signal::byDefault,
                    {},
                    "signal " + std::to_string(SIGXFSZ)},
        FailingSink{"FullNonBlockingPipe", Sink::fullNonBlockingPipe, Signal::byDefault,
                    diagnostic("Resource temporarily unavailable"), kExitOne},
        // Nowhere left to say it, but still no crash.
        FailingSink{
            "StdoutAndStderrBothFull", Sink::bothFullDevice, Signal::byDefault, {}, kExitOne},
        FailingSink{"FailureThatSetsNoErrno",
                    Sink::silentFailure,
                    Signal::byDefault,
                    {"pointer-demo: write error\n"},
                    kExitOne},
        // The report reached the file, but the file system lost it on close.
        FailingSink{"CloseFailsWithIoError", Sink::closeFailsWithIoError, Signal::byDefault,
                    diagnostic("Input/output error"), kExitOne},
        FailingSink{"CloseFailsOverQuota", Sink::closeFailsOverQuota, Signal::byDefault,
                    diagnostic("Disk quota exceeded"), kExitOne}),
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
// itself never does), and lower still the kernel kills the new image, or the
// static program's start-up crashes, before main.
bool started(const Outcome& outcome) {
  const std::string status = describe(outcome.status);
  const bool loaderFailed = status == "exit 127" && outcome.out.empty();
  const bool killedAtOnce =
      status == "signal " + std::to_string(SIGSEGV) && outcome.out.empty() && outcome.err.empty();
  return !loaderFailed && !killedAtOnce;
}

// A build of the program and the environment it runs in with a short heap:
// MALLOC_TOP_PAD_=0 makes malloc ask the kernel for no more than each
// request, so the heap runs short at the first request past the limit.
struct HeapCase {
  std::string name;
  std::string program;
  std::vector<std::string> env;
};

void PrintTo(const HeapCase& c, std::ostream* os) { *os << c.name; }

std::vector<HeapCase> heapCases() {
  return {{"Shipped", POINTER_DEMO_EXE, {}},
          {"ShippedWithoutTopPad", POINTER_DEMO_EXE, {"MALLOC_TOP_PAD_=0"}},
          {"Dynamic", POINTER_DEMO_DYNAMIC_EXE, {}},
          {"DynamicWithoutTopPad", POINTER_DEMO_DYNAMIC_EXE, {"MALLOC_TOP_PAD_=0"}}};
}

HeapCase heapCase(const std::string& name) {
  const std::vector<HeapCase> all = heapCases();
  return *std::find_if(all.begin(), all.end(), [&](const HeapCase& c) { return c.name == name; });
}

constexpr rlim_t kDataStep = 4096;

Launch underDataLimit(const HeapCase& c, rlim_t limit) {
  Launch launch = withEnv(c.env);
  launch.dataLimit = limit;
  return launch;
}

// The least RLIMIT_DATA, in steps of kDataStep up to 1 MiB, that the
// program starts under, or nothing.
std::optional<rlim_t> leastDataLimit(const HeapCase& c) {
  for (rlim_t limit = kDataStep; limit <= 256 * kDataStep; limit += kDataStep) {
    if (started(run(c.program, underDataLimit(c, limit)))) {
      return limit;
    }
  }
  return std::nullopt;
}

class ShortHeap : public testing::TestWithParam<HeapCase> {};

// Neither the report nor the diagnostic may need the heap, which may be what
// ran short: the C library's stdout would otherwise fall back to writing
// unbuffered, a piece at a time. From the least RLIMIT_DATA that the program
// starts under (right at the edge of what it needs) to 1 MiB, each line
// must leave in one write, and a failed write must be reported.
// One run of the report and one of a failed write, under `limit`.
void expectReportAndDiagnosticUnder(const HeapCase& c, rlim_t limit) {
  SCOPED_TRACE(testing::Message() << "RLIMIT_DATA " << limit / 1024 << " KiB");
  const Launch launch = underDataLimit(c, limit);
  const Outcome outcome = run(c.program, launch);
  ASSERT_TRUE(started(outcome)) << "it did not start under a limit above one it started under";
  expectReport(outcome);

  Launch full = launch;
  const Fd device = openFile("/dev/full", O_WRONLY);
  full.stdoutFd = device.get();
  const Outcome failed = run(c.program, full);
  EXPECT_EQ(failed.err, diagnostic("No space left on device"));
  EXPECT_EQ(describe(failed.status), kExitOne);
}

TEST_P(ShortHeap, EachLineIsOneWriteAtEveryDataLimitThatTheProgramStartsUnder) {
  const HeapCase& c = GetParam();
  const std::optional<rlim_t> least = leastDataLimit(c);
  ASSERT_TRUE(least) << "it started under no RLIMIT_DATA up to 1 MiB";
  ASSERT_GT(*least, kDataStep) << "it started under the lowest limit, which so tests nothing";
  for (rlim_t limit = *least; limit <= 256 * kDataStep; limit += kDataStep) {
    expectReportAndDiagnosticUnder(c, limit);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, ShortHeap, testing::ValuesIn(heapCases()), RowName());

// Several scripts logging to one file or pipe at once, each run with as
// little heap as it starts with: every run's lines must arrive whole.
enum class SharedSink { appendedFile, pipe };

struct Shared {
  std::string name;
  SharedSink sink;
  HeapCase heap;
};

void PrintTo(const Shared& c, std::ostream* os) { *os << c.name; }

class ConcurrentRuns : public testing::TestWithParam<Shared> {};

// The output of `runs` runs must be their lines, each whole, in any order.
void expectWholeLines(const std::string& all, std::size_t runs) {
  std::size_t before = 0;
  std::size_t after = 0;
  std::vector<std::string> torn;  // the first few
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = std::min(all.find('\n', at), all.size() - 1) + 1;
    const std::string line = all.substr(at, end - at);
    at = end;
    if (line == kBefore) {
      ++before;
    } else if (line == kAfter) {
      ++after;
    } else if (torn.size() < 3) {
      torn.push_back(line);
    }
  }
  EXPECT_EQ(torn, std::vector<std::string>{}) << "torn lines";
  EXPECT_EQ(before, runs);
  EXPECT_EQ(after, runs);
}

TEST_P(ConcurrentRuns, EachLineArrivesWholeAndEveryRunExitsZero) {
  const Shared& row = GetParam();
  constexpr int kRuns = 200;
  const std::optional<rlim_t> least = leastDataLimit(row.heap);
  ASSERT_TRUE(least) << "it started under no RLIMIT_DATA up to 1 MiB";
  Launch launch = underDataLimit(row.heap, *least);

  const TempFile errors;
  const Fd err = openFile(errors.path(), O_WRONLY | O_APPEND);
  launch.stderrFd = err.get();
  std::optional<TempFile> file;
  Fd out;
  Pipe pipe;
  if (row.sink == SharedSink::appendedFile) {
    file.emplace();
    out = openFile(file->path(), O_WRONLY | O_APPEND);
  } else {
    // All of it fits in the pipe's buffer, so no run waits for a reader.
    static_assert(kRuns * 51 < 65536);
    pipe = makePipe();
    out = std::move(pipe.write);
  }
  launch.stdoutFd = out.get();

  const std::vector<int> statuses = runTogether(row.heap.program, launch, kRuns);
  out.reset();
  const std::string all = file ? readFile(file->path()) : readAll(pipe.read.get());

  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 0), kRuns) << "runs that failed";
  EXPECT_EQ(readFile(errors.path()), "");
  expectWholeLines(all, kRuns);
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, ConcurrentRuns,
    testing::Values(Shared{"AppendedFileShipped", SharedSink::appendedFile,
                           heapCase("ShippedWithoutTopPad")},
                    Shared{"PipeShipped", SharedSink::pipe, heapCase("ShippedWithoutTopPad")},
                    Shared{"AppendedFileDynamic", SharedSink::appendedFile, heapCase("Dynamic")},
                    Shared{"PipeDynamic", SharedSink::pipe, heapCase("Dynamic")}),
    RowName());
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
