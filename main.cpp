#include <cerrno>
#include <iostream>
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
    std::cerr << "pointer-demo: write error";
    if (reason != 0) {
      std::cerr << ": " << std::generic_category().message(reason);
    }
    std::cerr << '\n';
    return 1;
  }
  return 0;
}
