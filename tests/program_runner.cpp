#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "child_process.hpp"
#include "exit_stop.hpp"

TempFile::TempFile() : path_(testing::TempDir() + "pointer-demo-XXXXXX") { makeTempFile(path_); }

TempFile::~TempFile() { ::unlink(path_.c_str()); }

std::string text(const std::vector<std::string>& writes) {
  std::string all;
  for (const std::string& w : writes) {
    all += w;
  }
  return all;
}

std::string describe(int status) {
  if (WIFEXITED(status)) {
    return "exit " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "signal " + std::to_string(WTERMSIG(status));
  }
  return "status " + std::to_string(status);
}

// A socket pair; a SOCK_SEQPACKET one keeps each write a record of its own.
// A zero-length record reads just like the end of the stream, but with
// SO_PASSCRED every record brings its writer's credentials, and the end none.
Ends makeSocket(int type) {
  std::array<int, 2> ends{-1, -1};
  if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    failSystem("socketpair");
  }
  Ends pair{Fd(ends[0]), Fd(ends[1])};
  const int on = 1;
  if (::setsockopt(pair.mine.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    failSystem("setsockopt SO_PASSCRED");
  }
  return pair;
}

Ends makeTerminal(bool raw) {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0 || ::unlockpt(master.get()) != 0) {
    failSystem("posix_openpt");
  }
  Fd terminal(::ioctl(master.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (terminal.get() < 0) {
    failSystem("TIOCGPTPEER");
  }
  termios mode{};
  if (raw && ::tcgetattr(terminal.get(), &mode) != 0) {
    failSystem("tcgetattr");
  }
  ::cfmakeraw(&mode);
  if (raw && ::tcsetattr(terminal.get(), TCSANOW, &mode) != 0) {
    failSystem("tcsetattr");
  }
  return {std::move(master), std::move(terminal)};
}

std::string readReady(const Fd& fd) {
  std::string all;
  std::array<char, 4096> buffer{};
  pollfd ready{fd.get(), POLLIN, 0};
  while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n <= 0) {
      break;
    }
    all.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return all;
}

std::size_t fill(const Fd& fd) {
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    failSystem("fcntl");
  }
  const std::array<char, 4096> block{};
  std::size_t filled = 0;
  for (ssize_t n = 0; (n = ::write(fd.get(), block.data(), block.size())) > 0;) {
    filled += static_cast<std::size_t>(n);
  }
  if (errno != EAGAIN || ::fcntl(fd.get(), F_SETFL, flags) != 0) {
    failSystem("fill a pipe");
  }
  return filled;
}

namespace {

Fd duplicate(const Fd& fd) {
  Fd copy(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (copy.get() < 0) {
    failSystem("fcntl F_DUPFD_CLOEXEC");
  }
  return copy;
}

// Small writes only: a pipe must take all of it before anyone reads.
void writeAll(const Fd& fd, std::string_view data) {
  if (::write(fd.get(), data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    failSystem("write the child's input");
  }
}

// One captured stream: the test's end of it, and where its writes go.
struct Capture {
  Fd mine;
  Launch::Output kind;
  std::vector<std::string>* writes;
};

// The next write's bytes, or nothing once every writer has gone.
std::optional<std::string> receive(const Capture& from, std::vector<char>& buffer) {
  for (;;) {
    ssize_t n = 0;
    bool credentials = false;
    if (from.kind == Launch::Output::socket) {
      iovec data{buffer.data(), buffer.size()};
      alignas(cmsghdr) std::array<char, 64> control{};
      msghdr message{};
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control.data();
      message.msg_controllen = control.size();
      // MSG_TRUNC makes it return the record's real length.
      n = ::recvmsg(from.mine.get(), &message, MSG_TRUNC);
      credentials = message.msg_controllen != 0;
    } else {
      n = ::read(from.mine.get(), buffer.data(), buffer.size());
      // A terminal whose every other end is closed reads as EIO.
      if (n < 0 && errno == EIO && from.kind == Launch::Output::terminal) {
        return std::nullopt;
      }
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      failSystem("receive the child's output");
    }
    if (n == 0 && !credentials) {
      return std::nullopt;
    }
    const auto length = static_cast<std::size_t>(n);
    if (length > buffer.size()) {
      throw std::runtime_error("the child wrote more in one go than the test can hold");
    }
    return std::string(buffer.data(), length);
  }
}

// Reads every capture at once until each one's writers have gone, so that a
// chatty child cannot block on one while the test waits on another.
void drain(const std::vector<Capture>& captures) {
  std::vector<pollfd> fds(captures.size());
  std::transform(captures.begin(), captures.end(), fds.begin(), [](const Capture& c) {
    return pollfd{c.mine.get(), POLLIN, 0};
  });
  std::vector<char> buffer(std::size_t{1} << 16);
  std::size_t open = fds.size();
  while (open > 0) {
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
      std::optional<std::string> write = receive(captures.at(i), buffer);
      if (write) {
        captures.at(i).writes->push_back(std::move(*write));
      } else {
        fds.at(i).fd = -1;  // poll skips it from now on
        --open;
      }
    }
  }
}

// Makes every later write(1) of this process fail with `writeError`, and its
// close(1) with `closeError`, where each is not 0; the descriptor stays open.
// System calls only, so that it is safe between fork and exec; false if the
// kernel refused the filter.
#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
// cppcheck-suppress preprocessorErrorDirective
#error "the seccomp filter below knows x86-64 and AArch64 only"
#endif

bool failStdoutCalls(int writeError, int closeError) {
  constexpr auto load = static_cast<std::uint16_t>(BPF_LD | BPF_W | BPF_ABS);
  constexpr auto equals = static_cast<std::uint16_t>(BPF_JMP | BPF_JEQ | BPF_K);
  constexpr auto give = static_cast<std::uint16_t>(BPF_RET | BPF_K);
  const auto fail = [](int error) {
    return error == 0 ? SECCOMP_RET_ALLOW
                      : SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
  };
  // The low half of the first argument, which is all that the kernel reads
  // of a descriptor.
  constexpr auto firstArgument = static_cast<std::uint32_t>(offsetof(seccomp_data, args));
  std::array<sock_filter, 10> program{{
      {load, 0, 0, static_cast<std::uint32_t>(offsetof(seccomp_data, arch))},
      {equals, 0, 7, kAuditArch},
      {load, 0, 0, firstArgument},
      {equals, 0, 5, static_cast<std::uint32_t>(STDOUT_FILENO)},
      {load, 0, 0, static_cast<std::uint32_t>(offsetof(seccomp_data, nr))},
      {equals, 0, 1, static_cast<std::uint32_t>(SYS_write)},
      {give, 0, 0, fail(writeError)},
      {equals, 0, 1, static_cast<std::uint32_t>(SYS_close)},
      {give, 0, 0, fail(closeError)},
      {give, 0, 0, SECCOMP_RET_ALLOW},
  }};
  const sock_fprog filter{static_cast<std::uint16_t>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// Says on the child's stderr which step of its start failed, and ends it:
// with 127, as a shell does, where the exec itself failed.
[[noreturn]] void giveUp(std::string_view step, int status = 126) {
  constexpr std::string_view kPrefix = "test harness: ";
  [[maybe_unused]] const auto ignored = ::write(2, kPrefix.data(), kPrefix.size()) +
                                        ::write(2, step.data(), step.size()) + ::write(2, "\n", 1);
  ::_exit(status);
}

// Puts each source descriptor on 0, 1, 2 and 3 (-1 closes that one). Each is
// first lifted above them all, so that none is overwritten by another's
// dup2, even when the test itself runs with some of them closed.
void placeDescriptors(const std::array<int, 4>& sources) {
  constexpr int kAboveTargets = 10;
  std::array<int, 4> lifted{-1, -1, -1, -1};
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources.at(i) >= 0) {
      lifted.at(i) = ::fcntl(sources.at(i), F_DUPFD_CLOEXEC, kAboveTargets);
      if (lifted.at(i) < 0) {
        ::_exit(126);
      }
    }
  }
  for (std::size_t i = 0; i < lifted.size(); ++i) {
    const int target = static_cast<int>(i);
    if (lifted.at(i) < 0) {
      ::close(target);
    } else if (::dup2(lifted.at(i), target) < 0) {
      ::_exit(126);
    }
  }
}

// The soft limits that `launch` asks for, each below its hard one.
void applyLimits(const Launch& launch) {
  // A child that spins, as one that retries a failing write for ever would,
  // is ended by SIGXCPU after this much processor time, not by the test's
  // timeout.
  constexpr rlim_t kProcessorSeconds = 10;
  const std::array<std::pair<int, std::optional<rlim_t>>, 4> limits{
      std::pair{RLIMIT_FSIZE, launch.fileSizeLimit}, std::pair{RLIMIT_DATA, launch.dataLimit},
      std::pair{RLIMIT_STACK, launch.stackLimit}, std::pair{RLIMIT_CPU, kProcessorSeconds}};
  for (const auto& [resource, value] : limits) {
    rlimit limit{};
    if (value &&
        (::getrlimit(resource, &limit) != 0 || (limit.rlim_cur = *value) > limit.rlim_max ||
         ::setrlimit(resource, &limit) != 0)) {
      giveUp("could not set a resource limit");
    }
  }
}

// Between fork and exec the child makes system calls only, and allocates
// nothing, so it cannot trip over a lock that the test held when it forked.
[[noreturn]] void startChild(const char* path, char* const* argv, char* const* envp,
                             const char* directory, const Launch& launch,
                             const std::array<int, 4>& sources) {
  placeDescriptors(sources);
  if (launch.interactive && (::setsid() < 0 || ::ioctl(STDIN_FILENO, TIOCSCTTY, 0) != 0)) {
    giveUp("could not make stdin the controlling terminal");
  }
  static_cast<void>(::signal(SIGPIPE, launch.ignoreSigpipe ? SIG_IGN : SIG_DFL));
  static_cast<void>(::signal(SIGXFSZ, launch.ignoreSigxfsz ? SIG_IGN : SIG_DFL));
  sigset_t blocked{};
  ::sigemptyset(&blocked);
  for (const int number : launch.blockedSignals) {
    ::sigaddset(&blocked, number);
  }
  if (::pthread_sigmask(SIG_SETMASK, &blocked, nullptr) != 0) {
    giveUp("could not set the signal mask");
  }
  applyLimits(launch);
  if (::chdir(directory) != 0) {
    giveUp("could not enter the working directory");
  }
  if (launch.countWriteCalls && !stopToBeTraced()) {
    giveUp(
        "the kernel refused to let the test trace the child (ptrace), which counting its write "
        "calls needs: kernel.yama.ptrace_scope 2 or 3, a seccomp policy, or a debugger "
        "tracing the tests forbids it");
  }
  if ((launch.writeStdoutError || launch.closeStdoutError) &&
      !failStdoutCalls(launch.writeStdoutError.value_or(0), launch.closeStdoutError.value_or(0))) {
    giveUp("the kernel refused the seccomp filter");
  }
  ::execve(path, argv, envp);
  giveUp("exec failed", 127);
}

// The child's stdout or stderr, captured as `kind` says into `writes`.
// Returns the end that the child gets.
Fd childEndOfCapture(Launch::Output kind, std::vector<std::string>& writes,
                     std::vector<Capture>& captures) {
  Ends ends;
  switch (kind) {
    case Launch::Output::socket:
      ends = makeSocket(SOCK_SEQPACKET);
      break;
    case Launch::Output::packetPipe:
    case Launch::Output::pipe: {
      Pipe pipe = makePipe(kind == Launch::Output::packetPipe ? O_DIRECT : 0);
      ends = {std::move(pipe.read), std::move(pipe.write)};
      break;
    }
    case Launch::Output::terminal:
      ends = makeTerminal();
      break;
  }
  captures.push_back({std::move(ends.mine), kind, &writes});
  return std::move(ends.theirs);
}

// A new empty directory for one run, removed again with what the run left.
class WorkingDirectory {
 public:
  WorkingDirectory() : path_(testing::TempDir() + "pointer-demo-run-XXXXXX") {
    if (::mkdtemp(path_.data()) == nullptr) {
      failSystem("mkdtemp " + path_);
    }
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  WorkingDirectory(WorkingDirectory&&) = delete;
  WorkingDirectory& operator=(WorkingDirectory&&) = delete;
  // rmdir needs no descriptor: an empty folder goes even when the test has
  // none left (EMFILE), which remove_all's walk would need.
  ~WorkingDirectory() {
    if (::rmdir(path_.c_str()) != 0) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }

  [[nodiscard]] const std::string& path() const { return path_; }

  [[nodiscard]] std::vector<std::string> entries() const {
    std::vector<std::string> names;
    std::transform(std::filesystem::directory_iterator(path_),
                   std::filesystem::directory_iterator(), std::back_inserter(names),
                   [](const std::filesystem::directory_entry& entry) {
                     return entry.path().filename().string();
                   });
    return names;
  }

 private:
  std::string path_;
};

// Waits until the child `pid` is blocked in a write to its stdout, or has
// ended, and then gives its wait status, if it has one. Where the kernel
// does not show what the child waits in, it waits no more than a while.
std::optional<int> waitUntilWritingToStdout(pid_t pid) {
  const std::string syscall = "/proc/" + std::to_string(pid) + "/syscall";
  // write's number and descriptor 1, as the file shows them.
  const std::string writingToStdout = std::to_string(SYS_write) + " 0x1 ";
  constexpr int kLooks = 10000;
  for (int look = 0; look < kLooks; ++look) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      return status;
    }
    if (ended < 0 && errno != EINTR) {
      failSystem("waitpid");
    }
    std::ifstream in(syscall);
    std::string state;
    if (!std::getline(in, state)) {
      return std::nullopt;
    }
    if (state.rfind(writingToStdout, 0) == 0) {
      return std::nullopt;
    }
    ::usleep(1000);
  }
  return std::nullopt;
}

std::vector<std::string> argvOf(const std::string& path, const Launch& launch) {
  if (launch.argv) {
    return *launch.argv;
  }
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  return argv;
}

}  // namespace

Outcome run(const std::string& path, const Launch& launch) {
  if (launch.countWriteCalls && (launch.interactive || launch.fullStdoutPipe)) {
    throw std::logic_error("countWriteCalls goes with neither interactive nor fullStdoutPipe");
  }
  std::vector<std::string> argvStrings = argvOf(path, launch);
  std::vector<std::string> envStrings = launch.env;
  const std::vector<char*> argv = cStrings(argvStrings);
  const std::vector<char*> envp = cStrings(envStrings);

  Fd in;
  Fd terminalSide;  // the master side of a terminal on stdin, kept open meanwhile
  std::optional<TempFile> inputFile;
  switch (launch.input) {
    case Launch::Input::devNull:
      in = openFile("/dev/null", O_RDONLY);
      break;
    case Launch::Input::closed:
      break;
    case Launch::Input::pipe: {
      Pipe pipe = makePipe();
      // The write end closes now, so a reading child sees the end of input.
      writeAll(pipe.write, launch.inputData);
      in = std::move(pipe.read);
      break;
    }
    case Launch::Input::socket: {
      Ends socket = makeSocket(SOCK_STREAM);
      // Closed now, so a reading child sees the end of input.
      writeAll(socket.mine, launch.inputData);
      in = std::move(socket.theirs);
      break;
    }
    case Launch::Input::file:
      inputFile.emplace();
      writeAll(openFile(inputFile->path(), O_WRONLY), launch.inputData);
      in = openFile(inputFile->path(), O_RDONLY);
      break;
    case Launch::Input::terminal: {
      Ends terminal = makeTerminal();
      writeAll(terminal.mine, launch.inputData);
      in = std::move(terminal.theirs);
      terminalSide = std::move(terminal.mine);
      break;
    }
  }
  // The test's own view of the child's stdin; for a pipe or a file it shares
  // the child's offset, so reading it gives what the child left.
  Fd inputLeft;
  if (in.get() >= 0 && launch.input != Launch::Input::devNull) {
    inputLeft = duplicate(in);
  }

  Outcome outcome;
  std::vector<Capture> captures;
  Fd out;
  Fd err;
  std::size_t queued = 0;  // what a full stdout pipe held before the child wrote
  if (launch.interactive) {
    // Raw, so that the type-ahead is neither echoed nor changed.
    Ends terminal = makeTerminal();
    writeAll(terminal.mine, launch.inputData);
    in = std::move(terminal.theirs);
    inputLeft = duplicate(in);
    out = duplicate(in);
    err = duplicate(in);
    captures.push_back({std::move(terminal.mine), Launch::Output::terminal, &outcome.out});
  } else if (launch.fullStdoutPipe) {
    Pipe pipe = makePipe();
    queued = fill(pipe.write);
    captures.push_back({std::move(pipe.read), Launch::Output::pipe, &outcome.out});
    out = std::move(pipe.write);
  }
  if (!launch.stdoutFd && out.get() < 0) {
    out = childEndOfCapture(launch.output, outcome.out, captures);
  }
  if (!launch.stderrFd && err.get() < 0) {
    err = childEndOfCapture(launch.errorOutput, outcome.err, captures);
  }
  std::optional<TempFile> fd3File;
  Fd fd3;
  if (launch.emptyFd3) {
    fd3File.emplace();
    fd3 = openFile(fd3File->path(), O_RDWR);
  }

  const WorkingDirectory directory;

  const pid_t pid = ::fork();
  if (pid < 0) {
    failSystem("fork");
  }
  if (pid == 0) {
    startChild(path.c_str(), argv.data(), envp.data(), directory.path().c_str(), launch,
               {in.get(), launch.stdoutFd.value_or(out.get()), launch.stderrFd.value_or(err.get()),
                fd3.get()});
  }
  in.reset();
  out.reset();
  err.reset();
  fd3.reset();

  std::optional<int> status;
  if (launch.interactive) {
    // The test's view of the terminal keeps it open, so the output can be
    // read to its end only once the type-ahead that is left has been.
    status = waitFor(pid);
    outcome.unreadInput = readReady(inputLeft);
    inputLeft.reset();
  } else if (launch.fullStdoutPipe) {
    status = waitUntilWritingToStdout(pid);
  }
  if (launch.countWriteCalls) {
    // Its tracer is the thread that forked it; another reads its output
    // meanwhile.
    std::future<void> drained = std::async(std::launch::async, [&] {
      drain(captures);
    });
    const TracedEnd end = followToEnd(pid);
    drained.get();
    status = end.status;
    outcome.writeCalls = end.writeCalls;
  } else {
    drain(captures);
  }
  outcome.status = status ? *status : waitFor(pid);
  if (launch.fullStdoutPipe) {
    outcome.out = {text(outcome.out).substr(queued)};
  }
  if (launch.input == Launch::Input::terminal) {
    outcome.unreadInput = readReady(inputLeft);
  } else if (inputLeft.get() >= 0 && !launch.interactive) {
    outcome.unreadInput = readAll(inputLeft.get());
  }
  if (fd3File) {
    outcome.fd3 = readFile(fd3File->path());
  }
  outcome.leftInWorkingDirectory = directory.entries();
  return outcome;
}

// The threads that runEach starts: one a CPU, up to 16, and no more than
// the descriptor limit leaves room for, each run holding up to kPerRun beside
// the test's own kOwn. The soft limit is raised towards the hard one first;
// a limit too low for even one run fails, saying so, instead of failing runs
// on EMFILE.
namespace {
unsigned runThreads() {
  constexpr rlim_t kPerRun = 16;
  constexpr rlim_t kOwn = 16;
  constexpr rlim_t kEnough = 4096;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    failSystem("getrlimit RLIMIT_NOFILE");
  }
  if (limit.rlim_cur < kEnough && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = std::min(limit.rlim_max, kEnough);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      failSystem("setrlimit RLIMIT_NOFILE");
    }
  }
  const rlim_t fit = limit.rlim_cur > kOwn ? (limit.rlim_cur - kOwn) / kPerRun : 0;
  if (fit == 0) {
    throw std::runtime_error("the program's runs need " + std::to_string(kOwn + kPerRun) +
                             " file descriptors, and ulimit -n allows " +
                             std::to_string(limit.rlim_cur));
  }
  const rlim_t cpus = std::clamp(std::thread::hardware_concurrency(), 1U, 16U);
  return static_cast<unsigned>(std::min(cpus, fit));
}
}  // namespace

std::vector<Outcome> runEach(const std::string& path, const std::vector<Launch>& launches) {
  // Each thread (runThreads) takes the next launch that is left. A
  // run's child makes system calls only between fork and exec, and every
  // descriptor the test makes is close-on-exec, so a child holds another
  // run's descriptors only until its exec, and no run sees another's.
  std::vector<Outcome> outcomes(launches.size());
  std::atomic<std::size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      for (std::size_t i = next++; i < launches.size(); i = next++) {
        outcomes.at(i) = run(path, launches.at(i));
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failureLock);
      failure = std::current_exception();
      next = launches.size();
    }
  };
  std::vector<std::thread> threads(runThreads());
  for (std::thread& thread : threads) {
    thread = std::thread(work);
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
  return outcomes;
}

std::vector<int> runTogether(const std::string& path, const Launch& launch, int count) {
  if (!launch.stdoutFd || !launch.stderrFd) {
    throw std::logic_error("runTogether needs stdout and stderr given");
  }
  std::vector<std::string> argvStrings = argvOf(path, launch);
  std::vector<std::string> envStrings = launch.env;
  const std::vector<char*> argv = cStrings(argvStrings);
  const std::vector<char*> envp = cStrings(envStrings);
  const Fd in = openFile("/dev/null", O_RDONLY);
  const WorkingDirectory directory;

  // Every child is started before the first one is waited for, so that their
  // writes can meet.
  std::vector<pid_t> children;
  children.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) {
      const int error = errno;
      for (const pid_t child : children) {
        waitFor(child);
      }
      errno = error;
      failSystem("fork");
    }
    if (pid == 0) {
      startChild(path.c_str(), argv.data(), envp.data(), directory.path().c_str(), launch,
                 {in.get(), *launch.stdoutFd, *launch.stderrFd, -1});
    }
    children.push_back(pid);
  }
  std::vector<int> statuses(children.size());
  std::transform(children.begin(), children.end(), statuses.begin(), [](pid_t pid) {
    return waitFor(pid);
  });
  return statuses;
}
