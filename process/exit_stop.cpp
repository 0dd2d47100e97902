#include "exit_stop.hpp"

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>

#include "child_process.hpp"

bool stopToBeTraced() {
  return ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 && ::kill(::getpid(), SIGSTOP) == 0;
}

namespace {

// The signal is passed as the long that the kernel reads.
void resume(pid_t pid, int signal) {
  if (::ptrace(PTRACE_CONT, pid, nullptr, static_cast<long>(signal)) != 0) {
    failSystem("ptrace PTRACE_CONT");
  }
}

std::size_t writeCallsOf(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/io";
  std::ifstream io(path);
  std::string key;
  std::size_t value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") {
      return value;
    }
  }
  throw std::runtime_error("no syscw in " + path + " at the exit stop");
}

TracedEnd follow(pid_t pid) {
  TracedEnd end;
  int status = waitFor(pid);
  if (!WIFSTOPPED(status)) {  // it never got as far as its stop
    end.status = status;
    return end;
  }
  // Its own SIGSTOP, not passed on. From here the exec and the exit are
  // events of their own, so that every later stop for a signal is a real
  // one, to pass on.
  constexpr long kOptions = PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL;
  if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, kOptions) != 0) {
    failSystem("ptrace PTRACE_SETOPTIONS");
  }
  int signal = 0;
  for (;;) {
    resume(pid, signal);
    status = waitFor(pid);
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      end.status = status;
      return end;
    }
    signal = 0;
    const int event = status >> 16;
    if (event == PTRACE_EVENT_EXIT) {
      end.writeCalls = writeCallsOf(pid);
    } else if (event == 0) {
      signal = WSTOPSIG(status);
    }
  }
}

}  // namespace

TracedEnd followToEnd(pid_t pid) {
  try {
    return follow(pid);
  } catch (...) {
    // A kernel may still stop it at its exit after SIGKILL.
    ::kill(pid, SIGKILL);
    for (int status = waitFor(pid); WIFSTOPPED(status); status = waitFor(pid)) {
      ::ptrace(PTRACE_CONT, pid, nullptr, 0L);
    }
    throw;
  }
}
