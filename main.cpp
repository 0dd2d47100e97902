#include <cerrno>
#include <iostream>
#include <string>
#include <system_error>

// Changes the caller's integer; nothing in this program calls it, so the
// report below never reflects it.
void incrementMe(int* ptr) { ++*ptr; }

int main() {
  // Zero it first so a failure that the C library gives no reason for is not
  // blamed on some earlier, harmless errno value.
  errno = 0;

  const double myDouble = 1.5;
  std::cout << "Double Value before : " << myDouble << std::endl;
  std::cout << "Double Value after : " << myDouble << std::endl;

  // A failed write latches the stream's error state and skips every later
  // write, so errno still names the first failure here.
  if (!std::cout) {
    const int reason = errno;
    std::string line = "pointer-demo: write error";
    if (reason != 0) {
      line += ": " + std::generic_category().message(reason);
    }
    line += '\n';
    // In one piece, so that other writers to the same stderr cannot split it.
    std::cerr << line;
    return 1;
  }
  return 0;
}
