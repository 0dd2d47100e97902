// The child-process plumbing that the tests, the benchmark and the order
// recorder share: an owned descriptor, pipes, files, reading to the end,
// waiting, and argv/envp arrays.
// Every descriptor made here is close-on-exec, so a child gets only the ones
// it is handed on purpose.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// Throws errno as a std::system_error that names what failed.
[[noreturn]] inline void failSystem(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Owns one file descriptor; -1 owns none.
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
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// A pipe; `flags` may add O_DIRECT (packet mode) or O_NONBLOCK.
Pipe makePipe(int flags = 0);

// Opens `path`; a file that O_CREAT makes gets mode 0600.
Fd openFile(const std::string& path, int flags);

// Creates a new empty file from `path`, a template ending in XXXXXX that
// comes back as the file's name, and opens it for reading and writing.
Fd makeTempFile(std::string& path);

// What ends a read to the end: end of file alone, or also EIO, which is what
// a terminal's master side reads once the last of its other ends is closed.
enum class ReadEnd { endOfFile, endOfFileOrHangUp };

// Everything that can still be read from `fd`, up to its end.
std::string readAll(int fd, ReadEnd end = ReadEnd::endOfFile);

// The whole file at `path`.
std::string readFile(const std::string& path);

// Writes `text` as the whole file at `path`; throws where it cannot.
void writeFile(const std::string& path, const std::string& text);

// Waits for the child `pid` to end and returns its wait status; fills
// `usage` with what it used, when given.
int waitFor(pid_t pid, rusage* usage = nullptr);

// The null-terminated array that execve and posix_spawn take for argv or
// envp, pointing into `strings`, which must outlive it unchanged.
std::vector<char*> cStrings(std::vector<std::string>& strings);
