/*
 * Drives a child through ptrace, one request per loop round, counting steps until it exits or
 * reaches the limit. The child is released from its pipe into the exec and must be seen stopped
 * there before stepping starts. Ptrace takes requests only from the tracing thread, so one thread
 * must do it all.
 */
#include "single_step.hpp"

#include <sched.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <stdexcept>

#include "child_process.hpp"
#include "spawn.hpp"

Steps singleStep(const std::string& path, long long limit,
                 const std::function<void(pid_t)>& beforeStep) {
  HeldChild child(path, true);
  child.release();
  const pid_t pid = child.pid();
  int status = waitFor(pid);  // stopped by its exec
  if (!WIFSTOPPED(status)) {
    throw std::runtime_error("could not trace " + path);
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_EXITKILL);
  Steps steps;
  int forward = 0;
  for (;;) {
    if (limit > 0 && steps.count >= limit) {
      ::kill(pid, SIGKILL);
      waitFor(pid);
      return steps;
    }
    beforeStep(pid);
    if (::ptrace(PTRACE_SINGLESTEP, pid, nullptr, forward) != 0) {
      failSystem("ptrace single-step " + path);
    }
    status = waitFor(pid);
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      requireSuccess(status, path);
      ++steps.count;  // the exit call, which never returns to trap
      steps.complete = true;
      return steps;
    }
    // A SIGTRAP stop is a finished step. Another signal, such as SIGSEGV with number 11, is handed
    // to the next request for delivery and adds nothing to the count.
    forward = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
    if (forward == 0) {
      ++steps.count;
    }
  }
}

std::uint64_t instructionPointer(pid_t pid) {
  // The peeked word is the return value and may itself be -1, so only errno tells a failure.
  errno = 0;
  const long rip = ::ptrace(PTRACE_PEEKUSER, pid,
                            offsetof(user, regs) + offsetof(user_regs_struct, rip), nullptr);
  if (errno != 0) {
    failSystem("ptrace peek rip");
  }
  return static_cast<std::uint64_t>(rip);
}

std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) {
        cpus.push_back(static_cast<int>(cpu));
      }
    }
  }
  // Falls back to the current CPU when the affinity call fails.
  if (cpus.empty()) {
    cpus.push_back(::sched_getcpu());
  }
  return cpus;
}

void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<std::size_t>(cpu), &set);
  ::sched_setaffinity(0, sizeof set, &set);
}
