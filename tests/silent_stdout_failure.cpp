// Preloaded into a dynamically linked program, this makes every fwrite to
// stdout fail the way a stream may fail without a system error: it writes
// nothing, returns 0 and leaves errno alone. The C++ streams write through
// fwrite, so std::cout's first write fails and latches. errno is left set by
// the start-up, as a C library may leave it, so that only a program that
// clears it first reports no reason.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>

namespace {
[[gnu::constructor]] void leaveErrnoSet() { errno = EINVAL; }
}  // namespace

// glibc's own parameter names are reserved ones.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" std::size_t fwrite(const void* data, std::size_t size, std::size_t count,
                              std::FILE* stream) {
  if (stream == stdout) {
    return 0;
  }
  using Fwrite = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);
  // dlsym hands back a function as a data pointer; there is no other cast.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  static const auto next = reinterpret_cast<Fwrite>(::dlsym(RTLD_NEXT, "fwrite"));
  return next(data, size, count, stream);
}
