#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

// Changes the caller's integer; nothing in this program calls it, so the
// report below never reflects it.
void incrementMe(int* ptr) { ++*ptr; }

// Writes "pointer-demo: write error: REASON" on stderr. The line is built in
// a fixed buffer and leaves in one write: it needs no heap, which may be what
// ran out, and other writers to the same stderr cannot split it.
static void reportWriteError(int reason) {
  std::array<char, 128> line{};
  // The C library's English text, whatever the locale; null for a number
  // that it has no text for.
  const char* text = reason == 0 ? nullptr : strerrordesc_np(reason);
  int length = 0;
  if (reason == 0) {
    length = std::snprintf(line.data(), line.size(), "pointer-demo: write error\n");
  } else if (text != nullptr) {
    length = std::snprintf(line.data(), line.size(), "pointer-demo: write error: %s\n", text);
  } else {
    length = std::snprintf(line.data(), line.size(),
                           "pointer-demo: write error: Unknown error %d\n", reason);
  }
  // A reason too long for the line (none is) would lose its end, not more.
  const int room = static_cast<int>(line.size()) - 1;
  std::cerr.write(line.data(), std::min(std::max(length, 0), room));
}

int main() {
  // std::cout writes through the C library's stdout. Left to itself, stdout
  // allocates its buffer at the first write, and where that allocation fails
  // it writes unbuffered, splitting each line into pieces that other writers
  // to the same file or pipe can come between. This buffer needs no heap,
  // holds a whole line, and outlives main for the flush at exit; the explicit
  // flush after each line then makes each line exactly one write. It is 128
  // bytes, not fewer: glibc passes a write that finds a smaller buffer empty
  // straight to the descriptor, which would split the first line again.
  static std::array<char, 128> stdoutBuffer{};
  static_cast<void>(std::setvbuf(stdout, stdoutBuffer.data(), _IOFBF, stdoutBuffer.size()));

  // Zero it first, so that a reason reported below was set during the report,
  // not left over from start-up. (A stream can fail without setting it.)
  errno = 0;

  const double myDouble = 1.5;
  std::cout << "Double Value before : " << myDouble << std::endl;
  std::cout << "Double Value after : " << myDouble << std::endl;

  // A failed write latches the stream's error state and skips every later
  // write, so errno still names the first failure here.
  if (!std::cout) {
    reportWriteError(errno);
    return 1;
  }
  // Some file systems (NFS, FUSE ones) report a lost write only when the file
  // is closed, and the kernel's own close at exit would discard that error.
  // Both buffers are empty now, so the flushes at exit write nothing and
  // never touch the closed descriptor.
  if (::close(STDOUT_FILENO) != 0) {
    reportWriteError(errno);
    return 1;
  }
  return 0;
}
