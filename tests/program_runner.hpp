// Runs a program as a child process, in the surroundings that a test asks
// for, and gives back everything it did: each write to stdout and stderr, its
// wait status, and what it left of its input and of descriptor 3.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"

// How to start the child. Each run starts in a new empty working directory,
// with a soft RLIMIT_FSIZE, RLIMIT_DATA or RLIMIT_STACK, where one is set,
// below the hard limit the test runs under.
struct Launch {
  std::vector<std::string> args;
  // Set, the whole argv, argv[0] included, in place of the path and args.
  std::optional<std::vector<std::string>> argv;
  std::vector<std::string> env;  // the child's entire environment
  // What stdin is; a pipe, a socket, a regular file and a terminal hold
  // inputData.
  enum class Input { devNull, closed, pipe, socket, file, terminal } input = Input::devNull;
  std::string inputData;
  // Where stdout and stderr are captured: a socket, which keeps each write
  // apart, a pipe in packet mode, which does the same, a plain pipe, or a
  // terminal in raw mode; the last two keep the bytes only.
  enum class Output { socket, packetPipe, pipe, terminal };
  Output output = Output::socket;
  Output errorOutput = Output::socket;
  // Set, stdout is a plain pipe that already holds all it can take, read
  // only once the child waits to write to it or has ended; what it held
  // before is left out of Outcome::out.
  bool fullStdoutPipe = false;
  // Set, stdin, stdout and stderr are all one terminal in raw mode, the
  // controlling terminal of a session of the child's own, with inputData
  // typed ahead on it; both streams' bytes come back in Outcome::out.
  bool interactive = false;
  // Set, these replace the capture: the stream is closed when -1, and goes to
  // this descriptor otherwise.
  std::optional<int> stdoutFd;
  std::optional<int> stderrFd;
  bool emptyFd3 = false;  // descriptor 3 open on an empty file
  bool ignoreSigpipe = false;
  bool ignoreSigxfsz = false;
  std::vector<int> blockedSignals;      // left blocked in the child's signal mask
  std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE, in bytes
  std::optional<rlim_t> dataLimit;      // RLIMIT_DATA, in bytes
  std::optional<rlim_t> stackLimit;     // RLIMIT_STACK, in bytes
  // Set, a seccomp filter makes each write(1), or the close(1), of the child
  // fail with this errno, as a file system that reports a lost write only on
  // close does.
  std::optional<int> writeStdoutError;
  std::optional<int> closeStdoutError;
  // Set, the child is traced (ptrace) to its exit, where the kernel's count
  // of its write calls is read; not with interactive or fullStdoutPipe,
  // which wait for it before its output is read.
  bool countWriteCalls = false;
};

struct Outcome {
  // What the child wrote, one element for each write call, a zero-length one
  // included; on a terminal or a plain pipe, one element for each read of it.
  std::vector<std::string> out;
  std::vector<std::string> err;
  int status = 0;
  std::string unreadInput;                          // what was left of Launch::inputData
  std::string fd3;                                  // what descriptor 3's file held at the end
  std::vector<std::string> leftInWorkingDirectory;  // the names of what it made there
  // The write calls the child made to any descriptor, counted by the kernel,
  // so that they can be told apart where the output keeps the bytes only;
  // set where Launch::countWriteCalls asked for it and the child was traced.
  std::optional<std::size_t> writeCalls;
};

// Two connected descriptors: the test keeps `mine`, the child gets `theirs`.
struct Ends {
  Fd mine;
  Fd theirs;
};

// A socket pair of `type` (SOCK_SEQPACKET keeps each write a record).
Ends makeSocket(int type);

// A pseudo-terminal, in raw mode, which passes bytes through unchanged, or
// else in the modes a new terminal has (a line feed leaves as CR LF): the
// test keeps the master side, the child gets the terminal itself.
Ends makeTerminal(bool raw = true);

// Runs the program at `path` (absolute: no search) to its end.
Outcome run(const std::string& path, const Launch& launch);

// Runs the program once for each of `launches`, several side by side, and
// gives back their outcomes in the same order.
std::vector<Outcome> runEach(const std::string& path, const std::vector<Launch>& launches);

// Starts `count` runs of the program at once, all with the same stdout and
// stderr (both must be set in `launch`), and gives back each one's wait
// status.
std::vector<int> runTogether(const std::string& path, const Launch& launch, int count);

// Fills the pipe whose write end is `fd` to the brim, without blocking, and
// says how much that took; the descriptor's flags stay as they were.
std::size_t fill(const Fd& fd);

// What `fd` holds for its reader now, without waiting for more.
std::string readReady(const Fd& fd);

// All the writes, joined.
std::string text(const std::vector<std::string>& writes);

// "exit N" or "signal N", so that a failed expectation reads well.
std::string describe(int status);

// A fresh, empty file under GoogleTest's temporary directory, removed again
// when it goes.
class TempFile {
 public:
  TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile(TempFile&&) = delete;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};
