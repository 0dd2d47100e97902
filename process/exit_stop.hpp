// Following a child to its exit as its tracer, to read what the kernel
// counted for it while it still lives. Once it has died, before it is reaped,
// its /proc files are root's alone on many kernels (a task without memory is
// shown as root's): an ordinary user could read nothing there.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>

struct TracedEnd {
  int status = 0;  // its wait status; it has been reaped
  // The write calls it made to any descriptor (syscw in /proc/PID/io), read
  // at its exit stop; absent where it ended before it was traced (its exec
  // failed, or the kernel refused the tracing).
  std::optional<std::size_t> writeCalls;
};

// In the child, between fork and exec (system calls only): asks to be traced
// by the thread that forked it, and stops until that thread follows it.
// False where the kernel refuses (kernel.yama.ptrace_scope 2 or 3, a seccomp
// policy that forbids ptrace, or a debugger that already traces the caller).
bool stopToBeTraced();

// Run by the thread that forked `pid`, which called stopToBeTraced: follows it
// through its exec to its end, passing on each signal that it gets, and reaps
// it. Where following it fails, it is killed and reaped before the throw.
TracedEnd followToEnd(pid_t pid);
