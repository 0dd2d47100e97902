// Runs the built program as a child process and checks what it writes to
// stdout and stderr, and how it ends, always together.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <regex.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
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

#include "child_process.hpp"
#include "program_runner.hpp"

namespace {

// The report, line by line, as the tree states it once for every check: it
// must leave the program one line per write, each flushed before the next one
// is written.
// Text cut after each line feed; a last line without one is kept as it is.
std::vector<std::string> splitLines(const std::string& all) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = std::min(all.find('\n', at), all.size() - 1) + 1;
    lines.push_back(all.substr(at, end - at));
    at = end;
  }
  return lines;
}

const std::vector<std::string>& reportLines() {
  static const std::vector<std::string> lines = splitLines(readFile(POINTER_DEMO_REPORT_FILE));
  return lines;
}

std::string report() { return text(reportLines()); }

// The report as a terminal in its default modes shows it: each line feed
// echoed as a carriage return and a line feed.
std::string onTerminal(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return shown;
}

// Names each case of a table after its row.
struct RowName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

Outcome runProgram(const Launch& launch = {}) { return run(POINTER_DEMO_EXE, launch); }

// Each build of main.cpp that users get, both run by the tables below: the
// shipped one (in the default configuration the tarball's static PIE) and
// its dynamic twin, linked as the .deb links the program.
struct Build {
  const char* name;
  const char* path;
};

void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

constexpr Build kShipped{"Shipped", POINTER_DEMO_EXE};
constexpr Build kDynamic{"Dynamic", POINTER_DEMO_DYNAMIC_EXE};
constexpr std::array<Build, 2> kBuilds{kShipped, kDynamic};

// Whether `output` keeps where one write ends; a terminal and a plain pipe
// keep the bytes only.
bool keepsWrites(Launch::Output output) {
  return output == Launch::Output::socket || output == Launch::Output::packetPipe;
}

void expectNothingMade(const Outcome& outcome) {
  EXPECT_EQ(outcome.leftInWorkingDirectory, std::vector<std::string>{})
      << "what the program made in its working directory";
}

// What the file at `path` is besides its bytes, as text, so that a
// difference reads well: all that a program writing to it has no reason to
// change (its mode, owner, links, identity, attributes, extended attributes
// such as an ACL, its access time), and its modification and change times
// too unless it was `written`, as the writes set those.
std::string metadata(const std::string& path, bool written) {
  struct statx st = {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) !=
      0) {
    failSystem("statx " + path);
  }
  const auto time = [](const statx_timestamp& t) {
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
  };
  std::ostringstream shown;
  shown << "mode " << std::oct << st.stx_mode << std::dec << " owner " << st.stx_uid << ":"
        << st.stx_gid << " links " << st.stx_nlink << " device " << st.stx_dev_major << ":"
        << st.stx_dev_minor << " inode " << st.stx_ino << " attributes " << std::hex
        << (st.stx_attributes & st.stx_attributes_mask) << std::dec << " accessed "
        << time(st.stx_atime);
  if ((st.stx_mask & STATX_BTIME) != 0) {
    shown << " born " << time(st.stx_btime);
  }
  if (!written) {
    shown << " modified " << time(st.stx_mtime) << " changed " << time(st.stx_ctime);
  }
  const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
  std::string names(static_cast<std::size_t>(std::max<ssize_t>(size, 0)), '\0');
  if (size < 0 || ::llistxattr(path.c_str(), names.data(), names.size()) != size) {
    failSystem("llistxattr " + path);
  }
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const std::string name = names.substr(at, names.find('\0', at) - at);
    std::array<char, 4096> value{};
    const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (length < 0) {
      failSystem("lgetxattr " + name);
    }
    shown << " " << name << "=" << std::hex;
    for (const char c : std::string_view(value.data(), static_cast<std::size_t>(length))) {
      shown << static_cast<int>(static_cast<unsigned char>(c)) << ",";
    }
    shown << std::dec;
  }
  return shown.str();
}

std::vector<std::string> metadata(const std::vector<std::pair<std::string, bool>>& files) {
  std::vector<std::string> each(files.size());
  std::transform(files.begin(), files.end(), each.begin(), [](const auto& file) {
    return metadata(file.first, file.second);
  });
  return each;
}

// A zero-length write shows too, as an empty element of its own.
void expectReport(const Outcome& outcome, Launch::Output output = Launch::Output::socket) {
  if (keepsWrites(output)) {
    EXPECT_EQ(outcome.out, reportLines());
  } else {
    EXPECT_EQ(text(outcome.out), report());
  }
  EXPECT_EQ(outcome.err, std::vector<std::string>{});
  EXPECT_EQ(describe(outcome.status), "exit 0");
  expectNothingMade(outcome);
}

TEST(Report, IsOneWriteForEachLineAndExitZero) { expectReport(runProgram()); }

// stdout a regular file that already holds something, as after `>>`, or
// after another writer that shares the descriptor left its offset mid-file:
// the report goes where the offset says and nothing else of the file changes.
struct PrefilledFile {
  std::string name;
  std::string held;  // what the file holds before the run
  int flags;         // how the descriptor is opened, besides O_WRONLY
  off_t offset;      // where another writer left it
  std::string after;
};

void PrintTo(const PrefilledFile& c, std::ostream* os) { *os << c.name; }

class StdoutFile : public testing::TestWithParam<std::tuple<PrefilledFile, Build>> {};

TEST_P(StdoutFile, HoldsTheReportWhereTheOffsetWas) {
  const PrefilledFile& row = std::get<0>(GetParam());
  const TempFile file;
  {
    const Fd writer = openFile(file.path(), O_WRONLY);
    // The mode that `>` gives under the usual umask; the failing rows' files
    // keep the 0600 they are made with, so that a program that sets either
    // mode on its stdout fails one table or the other.
    ASSERT_EQ(::fchmod(writer.get(), 0644), 0);
    ASSERT_EQ(::write(writer.get(), row.held.data(), row.held.size()),
              static_cast<ssize_t>(row.held.size()));
  }
  const Fd fd = openFile(file.path(), O_WRONLY | row.flags);
  ASSERT_EQ(::lseek(fd.get(), row.offset, SEEK_SET), row.offset);
  Launch launch;
  launch.stdoutFd = fd.get();
  const std::string before = metadata(file.path(), true);
  const Outcome outcome = run(std::get<1>(GetParam()).path, launch);
  EXPECT_EQ(metadata(file.path(), true), before) << "the file's metadata";
  EXPECT_EQ(readFile(file.path()), row.after);
  EXPECT_EQ(outcome.err, std::vector<std::string>{});
  EXPECT_EQ(describe(outcome.status), "exit 0");
}

constexpr std::string_view kHeld = "an earlier line of the log\nand another one\n";

// The offset left at 3, in a file that goes on past where the report ends:
// the report covers its own size from there; the rest stays.
PrefilledFile offsetLeftMidFile() {
  constexpr std::size_t kOffset = 3;
  const std::size_t end = kOffset + report().size();
  std::string held(kHeld);
  while (held.size() <= end) {
    held += kHeld;
  }
  return {"OffsetLeftMidFile", held, 0, static_cast<off_t>(kOffset),
          held.substr(0, kOffset) + report() + held.substr(end)};
}

INSTANTIATE_TEST_SUITE_P(
    Held, StdoutFile,
    testing::Combine(testing::Values(PrefilledFile{"Empty", "", O_TRUNC, 0, report()},
                                     PrefilledFile{"AppendedTo", std::string(kHeld), O_APPEND, 0,
                                                   std::string(kHeld) + report()},
                                     PrefilledFile{"OffsetAtItsEnd", std::string(kHeld), 0,
                                                   static_cast<off_t>(kHeld.size()),
                                                   std::string(kHeld) + report()},
                                     offsetLeftMidFile()),
                     testing::ValuesIn(kBuilds)),
    [](const testing::TestParamInfo<StdoutFile::ParamType>& row) {
      return std::get<0>(row.param).name + "_" + std::get<1>(row.param).name;
    });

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

Launch withArgv(std::vector<std::string> argv) {
  Launch launch;
  launch.argv = std::move(argv);
  return launch;
}

// As a login shell on a terminal leaves it.
std::vector<std::string> loginEnvironment() {
  return {"PATH=/usr/local/bin:/usr/bin:/bin",
          "HOME=" + testing::TempDir(),
          "SHELL=/bin/bash",
          "USER=someone",
          "LOGNAME=someone",
          "TERM=xterm-256color",
          "COLORTERM=truecolor",
          "LANG=C.UTF-8",
          "PWD=/",
          "SHLVL=1"};
}

// Far less stack than any shell's default, and still plenty for a program
// that keeps no more than a line on it.
constexpr rlim_t kSmallStack = rlim_t{64} * 1024;

Launch withSmallStack() {
  Launch launch;
  launch.stackLimit = kSmallStack;
  return launch;
}

// As a person at a terminal runs it: stdin, stdout and stderr on the one
// terminal of their session, with keys typed ahead.
Launch atALoginTerminal() {
  Launch launch = withEnv(loginEnvironment());
  launch.interactive = true;
  launch.output = Launch::Output::terminal;
  launch.inputData = "ls\n";
  return launch;
}

Launch withFullStdoutPipe() {
  Launch launch;
  launch.fullStdoutPipe = true;
  launch.output = Launch::Output::pipe;
  return launch;
}

constexpr const char* kInput = "2.5\n-1\nquit\n";

INSTANTIATE_TEST_SUITE_P(
    Surroundings, ReportIsUnaffectedBy,
    testing::Values(Unaffected{"LoneVersionFlag", withArgs({"--version"})},
                    Unaffected{"LoneHelpFlag", withArgs({"--help"})},
                    Unaffected{"LoneShortHelpFlag", withArgs({"-h"})},
                    // What other programs answer with their version, or usage.
                    Unaffected{"LoneShortVersionFlag", withArgs({"-V"})},
                    Unaffected{"LoneLowerCaseVersionFlag", withArgs({"-v"})},
                    Unaffected{"HelpAndVersionFlags", withArgs({"--help", "--version"})},
                    Unaffected{"OneEmptyArgument", withArgs({""})},
                    Unaffected{"NumbersAndOptionsEnd", withArgs({"--", "-1", "2.5", "1e9"})},
                    Unaffected{"ManyArguments", withArgs(std::vector<std::string>(200, "arg"))},
                    // argc 0, which Linux runs with an empty argv[0], and an empty name.
                    Unaffected{"NoArgvAtAll", withArgv({})},
                    Unaffected{"EmptyProgramName", withArgv({""})},
                    Unaffected{"StdinClosed", withInput(Launch::Input::closed)},
                    Unaffected{"StdinPipeWithData", withInput(Launch::Input::pipe, kInput)},
                    Unaffected{"StdinFileWithData", withInput(Launch::Input::file, kInput)},
                    Unaffected{"StdinSocketWithData", withInput(Launch::Input::socket, kInput)},
                    Unaffected{"StdinTerminalWithData", withInput(Launch::Input::terminal, kInput)},
                    // Packet mode keeps each write a packet of its own, as the socket does.
                    Unaffected{"StdoutPacketPipe", withOutput(Launch::Output::packetPipe)},
                    Unaffected{"StdoutTerminal", withOutput(Launch::Output::terminal)},
                    Unaffected{"StdoutPlainPipe", withOutput(Launch::Output::pipe)},
                    // A slow reader: the program must wait for room, not fail.
                    Unaffected{"StdoutPipeAlreadyFull", withFullStdoutPipe()},
                    Unaffected{"LoginShellEnvironment", withEnv(loginEnvironment())},
                    Unaffected{"LoginShellOnATerminal", atALoginTerminal()},
                    Unaffected{"Descriptor3OnAnEmptyFile", withEmptyFd3()},
                    Unaffected{"SmallStack", withSmallStack()},
                    Unaffected{"UnrelatedEnvironment",
                               withEnv({"POSIXLY_CORRECT=1", "TERM=dumb", "COLUMNS=5",
                                        "LANG=xx_YY.UTF-8", "LC_ALL=no_such_locale"})}),
    RowName());

// stdout shared with whatever runs next, as in a pipeline or a terminal
// session: the program must leave the open descriptor as it found it, its
// file status flags, a terminal's modes and a socket's sending side, so that
// what the next writer sends still arrives as it would have.
enum class OutlivingStdout { pipe, streamSocket, terminal };

struct StdoutToLeave {
  std::string name;
  OutlivingStdout stdoutIs;
  std::string arrives;  // the report and the next writer's line, as read
};

void PrintTo(const StdoutToLeave& c, std::ostream* os) { *os << c.name; }

class LeavesStdout : public testing::TestWithParam<StdoutToLeave> {};

// A terminal's modes, as text, so that a difference reads well.
std::string modes(int fd) {
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) {
    return "not a terminal";
  }
  std::string described = "iflag " + std::to_string(mode.c_iflag) + " oflag " +
                          std::to_string(mode.c_oflag) + " cflag " + std::to_string(mode.c_cflag) +
                          " lflag " + std::to_string(mode.c_lflag) + " cc";
  for (const cc_t c : mode.c_cc) {
    described += " " + std::to_string(c);
  }
  return described;
}

Ends makeOutliving(OutlivingStdout kind) {
  switch (kind) {
    case OutlivingStdout::pipe: {
      Pipe pipe = makePipe();
      return {std::move(pipe.read), std::move(pipe.write)};
    }
    case OutlivingStdout::streamSocket:
      return makeSocket(SOCK_STREAM);
    case OutlivingStdout::terminal:
      return makeTerminal(false);  // as a new terminal is: a line feed leaves as CR LF
  }
  throw std::logic_error("unknown kind of stdout");
}

TEST_P(LeavesStdout, AsItFoundIt) {
  const StdoutToLeave& row = GetParam();
  Ends shared = makeOutliving(row.stdoutIs);
  const int flags = ::fcntl(shared.theirs.get(), F_GETFL);
  const std::string modesBefore = modes(shared.theirs.get());
  Launch launch;
  launch.stdoutFd = shared.theirs.get();
  const Outcome outcome = runProgram(launch);
  EXPECT_EQ(outcome.err, std::vector<std::string>{});
  EXPECT_EQ(describe(outcome.status), "exit 0");
  EXPECT_EQ(::fcntl(shared.theirs.get(), F_GETFL), flags) << "file status flags";
  EXPECT_EQ(modes(shared.theirs.get()), modesBefore);

  // The next writer; MSG_NOSIGNAL keeps a shut-down socket from raising
  // SIGPIPE in the test itself.
  constexpr std::string_view kNext = "next\n";
  const ssize_t sent = row.stdoutIs == OutlivingStdout::streamSocket
                           ? ::send(shared.theirs.get(), kNext.data(), kNext.size(), MSG_NOSIGNAL)
                           : ::write(shared.theirs.get(), kNext.data(), kNext.size());
  EXPECT_EQ(sent, static_cast<ssize_t>(kNext.size()))
      << std::error_code(errno, std::generic_category()).message();
  shared.theirs.reset();
  // Until its writers have gone: a terminal's master side reads as EIO then.
  EXPECT_EQ(readAll(shared.mine.get(), ReadEnd::endOfFileOrHangUp), row.arrives);
}

INSTANTIATE_TEST_SUITE_P(
    Shared, LeavesStdout,
    testing::Values(
        StdoutToLeave{"Pipe", OutlivingStdout::pipe, report() + "next\n"},
        StdoutToLeave{"StreamSocket", OutlivingStdout::streamSocket, report() + "next\n"},
        StdoutToLeave{"UsersTerminal", OutlivingStdout::terminal, onTerminal(report() + "next\n")}),
    RowName());

std::vector<std::string> diagnostic(const std::string& reason) {
  return {"pointer-demo: write error: " + reason + "\n"};
}

constexpr const char* kExitOne = "exit 1";

std::string killedBy(int signal) { return "signal " + std::to_string(signal); }

// Where stdout leads in a failing case.
enum class Sink {
  fullDevice,
  closed,
  readerGone,
  file,  // a new regular file
  fullNonBlockingPipe,
  silentFailure,         // fwrite to stdout fails and sets no errno
  packetPeerGone,        // a SOCK_SEQPACKET socket whose other end has closed
  streamPeerGone,        // a SOCK_STREAM socket whose other end has closed
  unconnectedSocket,     // a local stream socket
  unconnectedTcpSocket,  // a TCP one, which the kernel answers as a broken pipe
};

// What the parent left the sink's signal at: SIGXFSZ for a row with a file
// size limit, SIGPIPE for the others.
enum class Signal { byDefault, ignored, blocked };

// Where stderr leads: the test's socket, which keeps each write apart, a
// terminal, a regular file, nowhere, or the full device.
enum class Stderr { socket, terminal, file, closed, fullDevice };

// Lets the first line through and cuts the second one short, half way, so
// that the rows that set it also cover a failure after a successful write.
rlim_t fileSizeLimit() { return reportLines().at(0).size() + reportLines().at(1).size() / 2; }

struct FailingSink {
  std::string name;
  Sink sink;
  Signal signal = Signal::byDefault;
  // The "{}" spare GCC 12's -Wmissing-field-initializers the members a row
  // leaves out; clang-tidy 19 calls them redundant.
  // NOLINTBEGIN(readability-redundant-member-init)
  std::optional<rlim_t> fileSizeLimit{};
  // Set, each write(1), or the close(1), fails with this errno, as a file
  // system that reports a lost write only on close makes it fail.
  std::optional<int> writeError{};
  std::optional<int> closeError{};
  Stderr stderrTo = Stderr::socket;
  bool smallStack = false;
  // What stderr gets; absent where nothing can read it back.
  std::optional<std::vector<std::string>> err{};
  std::string status;
  // What the file on stdout holds at the end; absent where stdout is none.
  std::optional<std::string> file{};
  // NOLINTEND(readability-redundant-member-init)
  // The builds it runs: a preloaded library needs the dynamic one.
  std::vector<Build> builds{kBuilds.begin(), kBuilds.end()};
};

// One row in one build.
struct FailingCase {
  FailingSink row;
  Build build;
};

void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.row.name << " " << c.build.name; }

std::vector<FailingCase> inEachBuild(const std::vector<FailingSink>& rows) {
  std::vector<FailingCase> cases;
  for (const FailingSink& row : rows) {
    std::transform(row.builds.begin(), row.builds.end(), std::back_inserter(cases),
                   [&](const Build& build) {
                     return FailingCase{row, build};
                   });
  }
  return cases;
}

std::string caseName(const testing::TestParamInfo<FailingCase>& c) {
  return c.param.row.name + "_" + c.param.build.name;
}

class WriteFailure : public testing::TestWithParam<FailingCase> {};

// A pipe whose buffer is full, in non-blocking mode: a write fails at once.
Pipe makeFullPipe() {
  Pipe pipe = makePipe(O_NONBLOCK);
  fill(pipe.write);
  return pipe;
}

// One end of a socket pair whose other end is already closed.
Fd makeSocketWithoutPeer(int type) { return makeSocket(type).theirs; }

// Where one row's stdout and stderr lead; all of it stays open until the
// row is checked.
class FailingRun {
 public:
  FailingRun(const FailingSink& row, const Build& build)
      : program_(build.path),
        stdoutWritten_(!row.file.value_or("").empty()),
        stderrWritten_(!text(row.err.value_or(std::vector<std::string>{})).empty()) {
    setUpStdout(row.sink);
    setUpStderr(row.stderrTo);
    launch_.fileSizeLimit = row.fileSizeLimit;
    launch_.writeStdoutError = row.writeError;
    launch_.closeStdoutError = row.closeError;
    if (row.smallStack) {
      launch_.stackLimit = kSmallStack;
    }
    const int raised = row.fileSizeLimit ? SIGXFSZ : SIGPIPE;
    launch_.ignoreSigpipe = row.signal == Signal::ignored && raised == SIGPIPE;
    launch_.ignoreSigxfsz = row.signal == Signal::ignored && raised == SIGXFSZ;
    if (row.signal == Signal::blocked) {
      launch_.blockedSignals = {raised};
    }
  }

  [[nodiscard]] Outcome run() const { return ::run(program_, launch_); }
  [[nodiscard]] std::optional<std::string> stdoutFile() const {
    return file_ ? std::optional(readFile(file_->path())) : std::nullopt;
  }
  [[nodiscard]] std::optional<std::string> stderrFile() const {
    return errors_ ? std::optional(readFile(errors_->path())) : std::nullopt;
  }
  // The files that stdout and stderr are, where they are files, each with
  // whether the row writes to it.
  [[nodiscard]] std::vector<std::pair<std::string, bool>> files() const {
    std::vector<std::pair<std::string, bool>> files;
    if (file_) {
      files.emplace_back(file_->path(), stdoutWritten_);
    }
    if (errors_) {
      files.emplace_back(errors_->path(), stderrWritten_);
    }
    return files;
  }

 private:
  void setUpStdout(Sink sink) {
    switch (sink) {
      case Sink::fullDevice:
        sink_ = openFile("/dev/full", O_WRONLY);
        break;
      case Sink::closed:
        sink_ = Fd(-1);
        break;
      case Sink::readerGone:
        pipe_ = makePipe();
        pipe_.read.reset();
        sink_ = std::move(pipe_.write);
        break;
      case Sink::file:
        file_.emplace();
        sink_ = openFile(file_->path(), O_WRONLY | O_TRUNC);
        break;
      case Sink::fullNonBlockingPipe:
        pipe_ = makeFullPipe();  // its read end stays open meanwhile
        sink_ = std::move(pipe_.write);
        break;
      case Sink::silentFailure:
        // An AddressSanitizer build would otherwise refuse to start with it.
        launch_.env = {"LD_PRELOAD=" POINTER_DEMO_SILENT_FAILURE,
                       "LD_LIBRARY_PATH=" POINTER_DEMO_SILENT_FAILURE_DIR,
                       "ASAN_OPTIONS=verify_asan_link_order=0"};
        sink_ = openFile("/dev/null", O_WRONLY);
        break;
      case Sink::packetPeerGone:
        sink_ = makeSocketWithoutPeer(SOCK_SEQPACKET);
        break;
      case Sink::streamPeerGone:
        sink_ = makeSocketWithoutPeer(SOCK_STREAM);
        break;
      case Sink::unconnectedSocket:
        sink_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        break;
      case Sink::unconnectedTcpSocket:
        sink_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        break;
    }
    launch_.stdoutFd = sink_.get();
  }

  void setUpStderr(Stderr to) {
    switch (to) {
      case Stderr::socket:
        break;
      case Stderr::terminal:
        launch_.errorOutput = Launch::Output::terminal;
        break;
      case Stderr::file:
        errors_.emplace();
        errorFd_ = openFile(errors_->path(), O_WRONLY | O_APPEND);
        launch_.stderrFd = errorFd_.get();
        break;
      case Stderr::closed:
        launch_.stderrFd = -1;
        break;
      case Stderr::fullDevice:
        errorFd_ = openFile("/dev/full", O_WRONLY);
        launch_.stderrFd = errorFd_.get();
        break;
    }
  }

  Launch launch_;
  std::string program_;
  bool stdoutWritten_;
  bool stderrWritten_;
  Fd sink_;
  Pipe pipe_;
  std::optional<TempFile> file_;
  std::optional<TempFile> errors_;
  Fd errorFd_;
};

// What stderr got, as far as where it led keeps it: on the socket, in one
// write, so that other writers to the same stderr cannot split it.
void expectStderr(const FailingSink& row, const FailingRun& failing, const Outcome& outcome) {
  const bool readable = row.stderrTo != Stderr::closed && row.stderrTo != Stderr::fullDevice;
  ASSERT_EQ(row.err.has_value(), readable) << "the row's stderr column, where stderr cannot "
                                              "be read back or can";
  switch (row.stderrTo) {
    case Stderr::socket:
      EXPECT_EQ(outcome.err, *row.err);
      break;
    case Stderr::terminal:
      EXPECT_EQ(text(outcome.err), text(*row.err));
      break;
    case Stderr::file:
      EXPECT_EQ(failing.stderrFile(), text(*row.err));
      break;
    case Stderr::closed:
    case Stderr::fullDevice:
      break;
  }
}

TEST_P(WriteFailure, EndsTheProgramAsTheRowSays) {
  const FailingSink& row = GetParam().row;
  const FailingRun failing(row, GetParam().build);
  const std::vector<std::string> filesBefore = metadata(failing.files());
  const Outcome outcome = failing.run();
  // Before the files are read, which may set their access times.
  EXPECT_EQ(metadata(failing.files()), filesBefore)
      << "the metadata of stdout's and stderr's files";
  expectStderr(row, failing, outcome);
  EXPECT_EQ(describe(outcome.status), row.status);
  expectNothingMade(outcome);
  EXPECT_EQ(failing.stdoutFile(), row.file) << "what the file on stdout holds";
}

INSTANTIATE_TEST_SUITE_P(Sinks, WriteFailure,
                         testing::ValuesIn(inEachBuild({
                             {.name = "FullDevice",
                              .sink = Sink::fullDevice,
                              .err = diagnostic("No space left on device"),
                              .status = kExitOne},
                             {.name = "StdoutClosed",
                              .sink = Sink::closed,
                              .err = diagnostic("Bad file descriptor"),
                              .status = kExitOne},
                             // The diagnostic wherever stderr leads, as plain text; with no
                             // stderr at all, the exit status alone still says it.
                             {.name = "FullDeviceWithStderrOnATerminal",
                              .sink = Sink::fullDevice,
                              .stderrTo = Stderr::terminal,
                              .err = diagnostic("No space left on device"),
                              .status = kExitOne},
                             {.name = "FullDeviceWithStderrInAFile",
                              .sink = Sink::fullDevice,
                              .stderrTo = Stderr::file,
                              .err = diagnostic("No space left on device"),
                              .status = kExitOne},
                             {.name = "FullDeviceWithStderrClosed",
                              .sink = Sink::fullDevice,
                              .stderrTo = Stderr::closed,
                              .status = kExitOne},
                             // Nowhere left to say it, but still no crash.
                             {.name = "StdoutAndStderrBothFull",
                              .sink = Sink::fullDevice,
                              .stderrTo = Stderr::fullDevice,
                              .status = kExitOne},
                             {.name = "FullDeviceUnderASmallStack",
                              .sink = Sink::fullDevice,
                              .smallStack = true,
                              .err = diagnostic("No space left on device"),
                              .status = kExitOne},
                             {.name = "UnconnectedSocket",
                              .sink = Sink::unconnectedSocket,
                              .err = diagnostic("Transport endpoint is not connected"),
                              .status = kExitOne},
                             {.name = "UnconnectedTcpSocket",
                              .sink = Sink::unconnectedTcpSocket,
                              .err = std::vector<std::string>{},
                              .status = killedBy(SIGPIPE)},
                             {.name = "UnconnectedTcpSocketWithSigpipeIgnored",
                              .sink = Sink::unconnectedTcpSocket,
                              .signal = Signal::ignored,
                              .err = diagnostic("Broken pipe"),
                              .status = kExitOne},
                             {.name = "BrokenPipeWithSigpipeIgnored",
                              .sink = Sink::readerGone,
                              .signal = Signal::ignored,
                              .err = diagnostic("Broken pipe"),
                              .status = kExitOne},
                             // A blocked signal stays pending and is never delivered, so the
                             // write fails as if it were ignored.
                             {.name = "BrokenPipeWithSigpipeBlocked",
                              .sink = Sink::readerGone,
                              .signal = Signal::blocked,
                              .err = diagnostic("Broken pipe"),
                              .status = kExitOne},
                             // As for any program that writes, the signal ends it silently.
                             {.name = "BrokenPipeWithDefaultSigpipe",
                              .sink = Sink::readerGone,
                              .err = std::vector<std::string>{},
                              .status = killedBy(SIGPIPE)},
                             {.name = "StreamSocketPeerGone",
                              .sink = Sink::streamPeerGone,
                              .err = std::vector<std::string>{},
                              .status = killedBy(SIGPIPE)},
                             // The kernel raises no SIGPIPE for a packet socket, whatever its
                             // handling.
                             {.name = "PacketSocketPeerGone",
                              .sink = Sink::packetPeerGone,
                              .err = diagnostic("Broken pipe"),
                              .status = kExitOne},
                             {.name = "FileSizeLimitWithSigxfszIgnored",
                              .sink = Sink::file,
                              .signal = Signal::ignored,
                              .fileSizeLimit = fileSizeLimit(),
                              .err = diagnostic("File too large"),
                              .status = kExitOne,
                              .file = report().substr(0, fileSizeLimit())},
                             {.name = "FileSizeLimitWithSigxfszBlocked",
                              .sink = Sink::file,
                              .signal = Signal::blocked,
                              .fileSizeLimit = fileSizeLimit(),
                              .err = diagnostic("File too large"),
                              .status = kExitOne,
                              .file = report().substr(0, fileSizeLimit())},
                             {.name = "FileSizeLimitWithDefaultSigxfsz",
                              .sink = Sink::file,
                              .fileSizeLimit = fileSizeLimit(),
                              .err = std::vector<std::string>{},
                              .status = killedBy(SIGXFSZ),
                              .file = report().substr(0, fileSizeLimit())},
                             {.name = "FullNonBlockingPipe",
                              .sink = Sink::fullNonBlockingPipe,
                              .err = diagnostic("Resource temporarily unavailable"),
                              .status = kExitOne},
                             {.name = "FailureThatSetsNoErrno",
                              .sink = Sink::silentFailure,
                              .err = std::vector<std::string>{"pointer-demo: write error\n"},
                              .status = kExitOne,
                              .builds = {kDynamic}},
                             // The report reached the file, but the file system lost it on close.
                             {.name = "CloseFailsWithIoError",
                              .sink = Sink::file,
                              .closeError = EIO,
                              .err = diagnostic("Input/output error"),
                              .status = kExitOne,
                              .file = report()},
                             {.name = "CloseFailsOverQuota",
                              .sink = Sink::file,
                              .closeError = EDQUOT,
                              .err = diagnostic("Disk quota exceeded"),
                              .status = kExitOne,
                              .file = report()},
                             // A file system that lets a signal interrupt its close (FUSE with
                             // -o intr, when the program is stopped and continued) may have kept
                             // the data or not: the program cannot know, so it is a failure.
                             {.name = "CloseInterrupted",
                              .sink = Sink::file,
                              .closeError = EINTR,
                              .err = diagnostic("Interrupted system call"),
                              .status = kExitOne,
                              .file = report()},
                             // The first failure is the one reported, not the close's after it.
                             {.name = "WriteFailsThenCloseFails",
                              .sink = Sink::file,
                              .writeError = ENOSPC,
                              .closeError = EIO,
                              .err = diagnostic("No space left on device"),
                              .status = kExitOne,
                              .file = ""},
                         })),
                         caseName);

class WriteErrorReason : public testing::TestWithParam<Build> {};

// Every reason that the C library has a text for, the longest among them,
// and a number that it has none for, each injected into the write: the whole
// line, in one write. EINTR among them: the C library's stdio does not try
// an interrupted write again, and a file system that lets a signal interrupt
// a write (FUSE with -o intr, when the writer is stopped and continued)
// makes the report fail so.
TEST_P(WriteErrorReason, IsTheCLibrarysEnglishTextForEveryErrno) {
  constexpr int kLastKnown = EHWPOISON;
  constexpr int kUnknown = 200;
  std::vector<Launch> launches;
  for (int error = 1; error <= kUnknown; error = error == kLastKnown ? kUnknown : error + 1) {
    launches.emplace_back().writeStdoutError = error;
  }
  const std::vector<Outcome> outcomes = runEach(GetParam().path, launches);
  for (std::size_t i = 0; i < launches.size(); ++i) {
    const int error = *launches.at(i).writeStdoutError;
    SCOPED_TRACE(testing::Message() << "errno " << error);
    const char* known = ::strerrordesc_np(error);
    const std::string reason = known != nullptr ? known : "Unknown error " + std::to_string(error);
    EXPECT_EQ(outcomes.at(i).err, diagnostic(reason));
    EXPECT_EQ(describe(outcomes.at(i).status), kExitOne);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, WriteErrorReason, testing::ValuesIn(kBuilds),
                         [](const testing::TestParamInfo<Build>& b) {
                           return b.param.name;
                         });

// A locale whose decimal separator is a comma and whose C library messages
// are German, built with the tests.
constexpr std::string_view kTestLocales = POINTER_DEMO_TEST_LOCALES;

// Why the test locale cannot be used; empty when it can.
std::string germanLocaleProblem() {
  const std::string dir(kTestLocales);
  if (!std::filesystem::exists(dir + "/de_DE.UTF-8")) {
    return "the test locale " + dir + "/de_DE.UTF-8 has not been built (Debian package: locales)";
  }
  return {};
}

Launch inGermanLocale(const std::string& variable) {
  return withEnv({"LOCPATH=" + std::string(kTestLocales), variable + "=de_DE.UTF-8"});
}

// A case that cannot check what it is there for fails, naming the package,
// rather than skip: the test command never passes with a case left out.
// The locale cases run each build: the shipped static one shows a locale
// that the C library adopted (printf after setlocale), but its static
// libstdc++ formats in the classic locale whatever the stream is imbued
// with; the dynamically linked one, whose libstdc++ honours a named locale's
// number format, shows that too.

class GermanLocale : public testing::TestWithParam<std::tuple<std::string, Build>> {
 protected:
  void SetUp() override {
    const std::string problem = germanLocaleProblem();
    if (!problem.empty()) {
      GTEST_FAIL() << problem;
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
    GTEST_FAIL() << "the test locale has no decimal comma here (Debian package: locales): "
                    "locale decimal_point printed \""
                 << text(decimalPoint.out) << "\" and \"" << text(decimalPoint.err) << "\"";
  }

  expectReport(run(program(), launch()));
  // A program may look at the locale only where a person reads it.
  Launch onATerminal = launch();
  onATerminal.output = Launch::Output::terminal;
  onATerminal.errorOutput = Launch::Output::terminal;
  expectReport(run(program(), onATerminal), Launch::Output::terminal);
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
    GTEST_FAIL() << "the C library's messages are not German here (Debian package: libc-l10n): "
                 << text(missingFile.err);
  }

  Launch full = launch();
  const Fd device = openFile("/dev/full", O_WRONLY);
  full.stdoutFd = device.get();
  const Outcome outcome = run(program(), full);
  EXPECT_EQ(outcome.err, diagnostic("No space left on device"));
  EXPECT_EQ(describe(outcome.status), kExitOne);
  // Nor in a person's language where one reads it.
  full.errorOutput = Launch::Output::terminal;
  const Outcome atTerminal = run(program(), full);
  EXPECT_EQ(text(atTerminal.err), text(diagnostic("No space left on device")))
      << "with stderr on a terminal";
  EXPECT_EQ(describe(atTerminal.status), kExitOne) << "with stderr on a terminal";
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
      status == killedBy(SIGSEGV) && outcome.out.empty() && outcome.err.empty();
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
  return *std::find_if(all.begin(), all.end(), [&](const HeapCase& c) {
    return c.name == name;
  });
}

// The RLIMIT_DATA values tried: every step up to 1 MiB.
constexpr rlim_t kDataStep = 4096;
constexpr rlim_t kDataSteps = 256;

// One run of `launch`, in the case's environment, under each RLIMIT_DATA from
// `from` up, a step apart; side by side, as each is on its own.
std::vector<Outcome> runUnderEachLimit(const HeapCase& c, const Launch& launch,
                                       rlim_t from = kDataStep) {
  std::vector<Launch> launches;
  for (rlim_t limit = from; limit <= kDataSteps * kDataStep; limit += kDataStep) {
    launches.push_back(launch);
    launches.back().env = c.env;
    launches.back().dataLimit = limit;
  }
  return runEach(c.program, launches);
}

// The least RLIMIT_DATA, in steps up to 1 MiB, that the program starts
// under, or nothing; found by bisection, as a program that starts under one
// limit starts under every higher one (which the tests check above it).
std::optional<rlim_t> leastDataLimit(const HeapCase& c) {
  const auto startsUnder = [&](rlim_t steps) {
    Launch launch = withEnv(c.env);
    launch.dataLimit = steps * kDataStep;
    return started(run(c.program, launch));
  };
  rlim_t low = 1;  // the lowest, tried first: a start there tests nothing
  rlim_t high = kDataSteps;
  if (startsUnder(low)) {
    return low * kDataStep;
  }
  if (!startsUnder(high)) {
    return std::nullopt;
  }
  while (high - low > 1) {
    const rlim_t middle = low + (high - low) / 2;
    (startsUnder(middle) ? high : low) = middle;
  }
  return high * kDataStep;
}

class ShortHeap : public testing::TestWithParam<HeapCase> {};

// What one RLIMIT_DATA gave: the report on a socket and at a terminal, and a
// write to the full device.
struct UnderOneLimit {
  const Outcome& report;
  const Outcome& atTerminal;
  const Outcome& failed;
};

void expectReportAndDiagnostic(const UnderOneLimit& runs) {
  ASSERT_TRUE(started(runs.report)) << "it did not start under a limit above one it started under";
  expectReport(runs.report);
  expectReport(runs.atTerminal, Launch::Output::terminal);
  EXPECT_EQ(runs.atTerminal.writeCalls, reportLines().size()) << "write calls at a terminal";
  EXPECT_EQ(runs.failed.err, diagnostic("No space left on device"));
  EXPECT_EQ(describe(runs.failed.status), kExitOne);
}

// Neither the report nor the diagnostic may need the heap, which may be what
// ran short: the C library's stdout would otherwise fall back to writing
// unbuffered, a piece at a time. From the least RLIMIT_DATA that the program
// starts under (right at the edge of what it needs) to 1 MiB, each line must
// leave in one write, on a socket and at a terminal (where the C library
// allocates a buffer of its own unless told otherwise), and a failed write
// must be reported.
TEST_P(ShortHeap, EachLineIsOneWriteAtEveryDataLimitThatTheProgramStartsUnder) {
  const HeapCase& c = GetParam();
  const std::optional<rlim_t> least = leastDataLimit(c);
  ASSERT_TRUE(least) << "it started under no RLIMIT_DATA up to 1 MiB";
  ASSERT_GT(*least, kDataStep) << "it started under the lowest limit, which so tests nothing";

  const std::vector<Outcome> reports = runUnderEachLimit(c, {}, *least);
  Launch counted = withOutput(Launch::Output::terminal);
  counted.countWriteCalls = true;
  const std::vector<Outcome> atTerminal = runUnderEachLimit(c, counted, *least);
  Launch full;
  const Fd device = openFile("/dev/full", O_WRONLY);
  full.stdoutFd = device.get();
  const std::vector<Outcome> failed = runUnderEachLimit(c, full, *least);

  // The lowest limit that fails says it all.
  for (std::size_t i = 0; i < reports.size() && !HasFailure(); ++i) {
    SCOPED_TRACE(testing::Message()
                 << "RLIMIT_DATA " << *least / 1024 + i * kDataStep / 1024 << " KiB");
    expectReportAndDiagnostic({reports.at(i), atTerminal.at(i), failed.at(i)});
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, ShortHeap, testing::ValuesIn(heapCases()), RowName());

// Several scripts logging to one file or pipe at once, each run with as
// little heap as it starts with: every run's lines must arrive whole.
enum class CommonStdout { appendedFile, pipe };

struct ConcurrentCase {
  std::string name;
  CommonStdout stdoutIs;
  HeapCase heap;
};

void PrintTo(const ConcurrentCase& c, std::ostream* os) { *os << c.name; }

class ConcurrentRuns : public testing::TestWithParam<ConcurrentCase> {};

// The output of `runs` runs must be their lines, each whole, in any order.
void expectWholeLines(const std::string& all, std::size_t runs) {
  std::map<std::string, std::size_t> expected;
  for (const std::string& line : reportLines()) {
    expected[line] += runs;
  }
  std::map<std::string, std::size_t> arrived;
  std::vector<std::string> torn;  // the first few
  for (const std::string& line : splitLines(all)) {
    if (expected.contains(line)) {
      ++arrived[line];
    } else if (torn.size() < 3) {
      torn.push_back(line);
    }
  }
  EXPECT_EQ(torn, std::vector<std::string>{}) << "torn lines";
  EXPECT_EQ(arrived, expected) << "how many times each line arrived";
}

TEST_P(ConcurrentRuns, EachLineArrivesWholeAndEveryRunExitsZero) {
  const ConcurrentCase& row = GetParam();
  // Where a build falls back to unbuffered writes depends on the C library's
  // allocations, and may be a single step wide: so a few runs at once at each
  // limit from the least one up, no more than the smallest pipe buffer, a
  // page, holds the reports of.
  constexpr std::size_t kSmallestPipeBuffer = 4096;
  const int runsAtOnce =
      static_cast<int>(std::min<std::size_t>(25, kSmallestPipeBuffer / report().size()));
  constexpr rlim_t kSteps = 16;
  const std::optional<rlim_t> least = leastDataLimit(row.heap);
  ASSERT_TRUE(least) << "it started under no RLIMIT_DATA up to 1 MiB";

  const TempFile errors;
  const Fd err = openFile(errors.path(), O_WRONLY | O_APPEND);
  std::optional<TempFile> file;
  std::string metadataBefore;
  Fd out;
  Pipe pipe;
  if (row.stdoutIs == CommonStdout::appendedFile) {
    file.emplace();
    out = openFile(file->path(), O_WRONLY | O_APPEND);
    metadataBefore = metadata(file->path(), true);
  } else {
    pipe = makePipe();
    out = std::move(pipe.write);
  }
  std::vector<int> statuses;
  std::string all;
  for (rlim_t limit = *least; limit <= *least + kSteps * kDataStep; limit += kDataStep) {
    Launch launch = withEnv(row.heap.env);
    launch.dataLimit = limit;
    launch.stderrFd = err.get();
    launch.stdoutFd = out.get();
    const std::vector<int> these = runTogether(row.heap.program, launch, runsAtOnce);
    statuses.insert(statuses.end(), these.begin(), these.end());
    // A step's lines fit in the smallest pipe buffer, so no run waits for
    // this read.
    if (!file) {
      all += readReady(pipe.read);
    }
  }
  if (file) {
    EXPECT_EQ(metadata(file->path(), true), metadataBefore) << "the file's metadata";
    all = readFile(file->path());
  }

  EXPECT_EQ(static_cast<std::size_t>(std::count(statuses.begin(), statuses.end(), 0)),
            statuses.size())
      << "runs that failed";
  EXPECT_EQ(readFile(errors.path()), "");
  expectWholeLines(all, statuses.size());
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, ConcurrentRuns,
    testing::Values(
        ConcurrentCase{"AppendedFileShipped", CommonStdout::appendedFile,
                       heapCase("ShippedWithoutTopPad")},
        ConcurrentCase{"PipeShipped", CommonStdout::pipe, heapCase("ShippedWithoutTopPad")},
        ConcurrentCase{"AppendedFileDynamic", CommonStdout::appendedFile, heapCase("Dynamic")},
        ConcurrentCase{"PipeDynamic", CommonStdout::pipe, heapCase("Dynamic")}),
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

// readelf's output in the C locale, whose words the patterns below match.
std::string readelf(const std::vector<std::string>& args) {
  Launch launch = withEnv({"LC_ALL=C"});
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

// _FORTIFY_SOURCE=2 turns main.cpp's snprintf calls into the C library's
// checked __snprintf_chk; at level 1, or off, GCC keeps the bare snprintf.
void expectFortified(const std::string& symbols) {
  if (POINTER_DEMO_FORTIFIED) {
    EXPECT_TRUE(contains(symbols, R"(\bUND\s+__snprintf_chk$)"))
        << "main.cpp was compiled without _FORTIFY_SOURCE=2: no checked snprintf";
    EXPECT_FALSE(contains(symbols, R"(\bUND\s+snprintf$)"))
        << "main.cpp calls snprintf unchecked, which _FORTIFY_SOURCE=2 replaces";
  }
}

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
  const std::string symbols = readelf({"--syms", "--wide", row.object});
  EXPECT_TRUE(contains(symbols, R"(\bUND\s+__stack_chk_fail\b)"))
      << "main.cpp was compiled without a stack protector";
  expectFortified(symbols);
  // Weak, a second definition elsewhere would replace it without a word.
  EXPECT_TRUE(contains(symbols, R"(\bFUNC\s+GLOBAL\s+DEFAULT\s+[0-9]+\s+_Z11incrementMePi$)"))
      << "incrementMe is not a global function of main.cpp's own";
}

INSTANTIATE_TEST_SUITE_P(Builds, Protections,
                         testing::Values(Linked{"Shipped", POINTER_DEMO_EXE, POINTER_DEMO_OBJECT,
                                                POINTER_DEMO_STATIC_PIE},
                                         Linked{"Dynamic", POINTER_DEMO_DYNAMIC_EXE,
                                                POINTER_DEMO_DYNAMIC_OBJECT, false}),
                         RowName());

}  // namespace
