// Runs a program as a child process, in the surroundings that a test asks
// for, and gives back everything it did: each write to stdout and stderr, its
// wait status, and what it left of its input and of descriptor 3.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

// How to start the child.
struct Launch {
  std::vector<std::string> args;
  std::vector<std::string> env;  // the child's entire environment
  // What stdin is; a pipe, a regular file and a terminal hold inputData.
  enum class Input { devNull, closed, pipe, file, terminal } input = Input::devNull;
  std::string inputData;
  // Where stdout is captured: a socket, which keeps each write apart, a pipe
  // in packet mode, which does the same, or a terminal in raw mode, which
  // keeps the bytes only.
  enum class Output { socket, packetPipe, terminal } output = Output::socket;
  // Set, these replace the capture: the stream is closed when -1, and goes to
  // this descriptor otherwise.
  std::optional<int> stdoutFd;
  std::optional<int> stderrFd;
  bool emptyFd3 = false;  // descriptor 3 open on an empty file
  bool ignoreSigpipe = false;
  bool ignoreSigxfsz = false;
  std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE, in bytes
  std::optional<rlim_t> dataLimit;      // RLIMIT_DATA, in bytes
};

struct Outcome {
  // What the child wrote, one element for each write call, a zero-length one
  // included; on a terminal, one element for each read of it.
  std::vector<std::string> out;
  std::vector<std::string> err;
  int status = 0;
  std::string unreadInput;  // what was left of Launch::inputData
  std::string fd3;          // what descriptor 3's file held at the end
};

// Runs the program at `path` (absolute: no search) to its end.
Outcome run(const std::string& path, const Launch& launch);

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
