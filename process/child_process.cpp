/*
 * Wraps the system calls for descriptors, files and child processes, so that failed opens, reads
 * and waits throw. Functions that make descriptors hand them over as Fd, while readAll works on
 * one that the caller still owns. Interrupted reads and waits are retried.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

// Move assignment sets the source to -1 before it calls this, so moving an Fd onto itself closes
// nothing and keeps the number.
void Fd::reset(int fd) {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = fd;
}

Pipe makePipe(int flags) {
  std::array<int, 2> ends{-1, -1};
  if (::pipe2(ends.data(), O_CLOEXEC | flags) != 0) {
    failSystem("pipe2");
  }
  return {Fd(ends[0]), Fd(ends[1])};
}

Fd openFile(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) {
    failSystem(path);
  }
  return Fd(fd);
}

// mkostemp writes the name into path, which newer cppchecks miss.
// cppcheck-suppress constParameterReference
Fd makeTempFile(std::string& path) {
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    failSystem("mkostemp " + path);
  }
  return Fd(fd);
}

std::string readAll(int fd, ReadEnd end) {
  std::string all;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      all.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || (errno == EIO && end == ReadEnd::endOfFileOrHangUp)) {
      return all;
    } else if (errno != EINTR) {
      failSystem("read");
    }
  }
}

// The temporary Fd lives until readAll has returned, then closes the file.
std::string readFile(const std::string& path) { return readAll(openFile(path, O_RDONLY).get()); }

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): each is named at the call
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes what is still buffered, so a write that fails only then is caught by the test
  // below.
  file.close();
  if (!file) {
    throw std::runtime_error("cannot write " + path);
  }
}

int waitFor(pid_t pid, rusage* usage) {
  int status = 0;
  while (::wait4(pid, &status, 0, usage) < 0) {
    if (errno != EINTR) {
      failSystem("wait4");
    }
  }
  return status;
}

std::vector<char*> cStrings(std::vector<std::string>& strings) {
  // The extra slot stays null and ends the array: two strings give three pointers.
  std::vector<char*> pointers(strings.size() + 1, nullptr);
  // Only a string that is not const gives a char*, which newer cppchecks miss.
  // cppcheck-suppress constParameterReference
  std::transform(strings.begin(), strings.end(), pointers.begin(), [](std::string& s) {
    return s.data();
  });
  return pointers;
}
