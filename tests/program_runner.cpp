#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "child_process.hpp"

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

namespace {

// Two connected descriptors: the test keeps `mine`, the child gets `theirs`.
struct Ends {
  Fd mine;
  Fd theirs;
};

// A SOCK_SEQPACKET socket pair keeps each write a record of its own. A
// zero-length record reads just like the end of the stream, but with
// SO_PASSCRED every record brings its writer's credentials, and the end none.
Ends makeSocket() {
  std::array<int, 2> ends{-1, -1};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    failSystem("socketpair");
  }
  Ends pair{Fd(ends[0]), Fd(ends[1])};
  const int on = 1;
  if (::setsockopt(pair.mine.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    failSystem("setsockopt SO_PASSCRED");
  }
  return pair;
}

// A pseudo-terminal in raw mode, which passes bytes through unchanged: the
// test keeps the master side, the child gets the terminal itself.
Ends makeTerminal() {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0 || ::unlockpt(master.get()) != 0) {
    failSystem("posix_openpt");
  }
  Fd terminal(::ioctl(master.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (terminal.get() < 0) {
    failSystem("TIOCGPTPEER");
  }
  termios mode{};
  if (::tcgetattr(terminal.get(), &mode) != 0) {
    failSystem("tcgetattr");
  }
  ::cfmakeraw(&mode);
  if (::tcsetattr(terminal.get(), TCSANOW, &mode) != 0) {
    failSystem("tcsetattr");
  }
  return {std::move(master), std::move(terminal)};
}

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

// What a terminal holds for its reader now, without waiting for more.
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

enum class Kind { socket, pipe, terminal };

// One captured stream: the test's end of it, and where its writes go.
struct Capture {
  Fd mine;
  Kind kind;
  std::vector<std::string>* writes;
};

// The next write's bytes, or nothing once every writer has gone.
std::optional<std::string> receive(const Capture& from, std::vector<char>& buffer) {
  for (;;) {
    ssize_t n = 0;
    bool credentials = false;
    if (from.kind == Kind::socket) {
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
      if (n < 0 && errno == EIO && from.kind == Kind::terminal) {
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

// Between fork and exec the child makes system calls only, and allocates
// nothing, so it cannot trip over a lock that the test held when it forked.
// Each source descriptor (for 0, 1, 2 and 3; -1 closes that one) is first
// lifted above them all, so that none is overwritten by another's dup2, even
// when the test itself runs with some of them closed.
[[noreturn]] void startChild(const char* path, char* const* argv, char* const* envp,
                             const Launch& launch, const std::array<int, 4>& sources) {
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
  static_cast<void>(::signal(SIGPIPE, launch.ignoreSigpipe ? SIG_IGN : SIG_DFL));
  static_cast<void>(::signal(SIGXFSZ, launch.ignoreSigxfsz ? SIG_IGN : SIG_DFL));
  const std::array<std::pair<int, std::optional<rlim_t>>, 2> limits{
      std::pair{RLIMIT_FSIZE, launch.fileSizeLimit}, std::pair{RLIMIT_DATA, launch.dataLimit}};
  for (const auto& [resource, value] : limits) {
    if (value) {
      const rlimit limit{*value, *value};
      if (::setrlimit(resource, &limit) != 0) {
        ::_exit(126);
      }
    }
  }
  ::execve(path, argv, envp);
  constexpr std::string_view kExecFailed = "test harness: exec failed\n";
  [[maybe_unused]] const auto ignored = ::write(2, kExecFailed.data(), kExecFailed.size());
  ::_exit(127);
}

// The child's stdout or stderr, captured as `kind` says into `writes`.
// Returns the end that the child gets.
Fd capture(Launch::Output kind, std::vector<std::string>& writes, std::vector<Capture>& captures) {
  switch (kind) {
    case Launch::Output::socket: {
      Ends socket = makeSocket();
      captures.push_back({std::move(socket.mine), Kind::socket, &writes});
      return std::move(socket.theirs);
    }
    case Launch::Output::packetPipe: {
      Pipe pipe = makePipe(O_DIRECT);
      captures.push_back({std::move(pipe.read), Kind::pipe, &writes});
      return std::move(pipe.write);
    }
    case Launch::Output::terminal: {
      Ends terminal = makeTerminal();
      captures.push_back({std::move(terminal.mine), Kind::terminal, &writes});
      return std::move(terminal.theirs);
    }
  }
  throw std::logic_error("unknown output kind");
}

}  // namespace

Outcome run(const std::string& path, const Launch& launch) {
  std::vector<std::string> argvStrings{path};
  argvStrings.insert(argvStrings.end(), launch.args.begin(), launch.args.end());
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
  if (!launch.stdoutFd) {
    out = capture(launch.output, outcome.out, captures);
  }
  Fd err;
  if (!launch.stderrFd) {
    err = capture(Launch::Output::socket, outcome.err, captures);
  }
  std::optional<TempFile> fd3File;
  Fd fd3;
  if (launch.emptyFd3) {
    fd3File.emplace();
    fd3 = openFile(fd3File->path(), O_RDWR);
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    failSystem("fork");
  }
  if (pid == 0) {
    startChild(path.c_str(), argv.data(), envp.data(), launch,
               {in.get(), launch.stdoutFd.value_or(out.get()), launch.stderrFd.value_or(err.get()),
                fd3.get()});
  }
  in.reset();
  out.reset();
  err.reset();
  fd3.reset();

  drain(captures);
  outcome.status = waitFor(pid);
  if (launch.input == Launch::Input::terminal) {
    outcome.unreadInput = readReady(inputLeft);
  } else if (inputLeft.get() >= 0) {
    outcome.unreadInput = readAll(inputLeft.get());
  }
  if (fd3File) {
    outcome.fd3 = readFile(fd3File->path());
  }
  return outcome;
}
