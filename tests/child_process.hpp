// The child-process plumbing that the tests and the benchmark share: an owned
// descriptor, pipes, files, reading to the end, waiting, and argv/envp arrays.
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
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// A pipe; `flags` may add O_DIRECT (packet mode) or O_NONBLOCK.
inline Pipe makePipe(int flags = 0) {
  std::array<int, 2> ends{-1, -1};
  if (::pipe2(ends.data(), O_CLOEXEC | flags) != 0) {
    failSystem("pipe2");
  }
  return {Fd(ends[0]), Fd(ends[1])};
}

// Opens `path`; a file that O_CREAT makes gets mode 0600.
inline Fd openFile(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) {
    failSystem(path);
  }
  return Fd(fd);
}

// Creates a new empty file from `path`, a template ending in XXXXXX that
// comes back as the file's name, and opens it for reading and writing.
inline Fd makeTempFile(std::string& path) {
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    failSystem("mkostemp " + path);
  }
  return Fd(fd);
}

// Everything that can still be read from `fd`, up to its end.
inline std::string readAll(int fd) {
  std::string all;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) {
      return all;
    }
    if (n > 0) {
      all.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      failSystem("read");
    }
  }
}

// Waits for the child `pid` to end and returns its wait status; fills
// `usage` with what it used, when given.
inline int waitFor(pid_t pid, rusage* usage = nullptr) {
  int status = 0;
  while (::wait4(pid, &status, 0, usage) < 0) {
    if (errno != EINTR) {
      failSystem("wait4");
    }
  }
  return status;
}

// The null-terminated array that execve and posix_spawn take for argv or
// envp, pointing into `strings`, which must outlive it unchanged.
inline std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers(strings.size() + 1, nullptr);
  std::transform(strings.begin(), strings.end(), pointers.begin(),
                 [](std::string& s) { return s.data(); });
  return pointers;
}
