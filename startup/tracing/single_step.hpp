// Running a program one user-space instruction at a time, and keeping the
// tracer on one CPU while it does.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Steps {
  long long count = 0;
  bool complete = false;  // ran to its exit within the bound
};

// Runs the program at `path` one user-space instruction at a time, from the
// first one after exec to the exit, and calls `beforeStep(pid)` before each.
// Stops after `limit` steps (0: none). A rep-prefixed string instruction
// traps once per iteration, so the count runs a little above a hardware
// counter's. Throws unless the program exits 0.
Steps singleStep(const std::string& path, long long limit,
                 const std::function<void(pid_t)>& beforeStep);

// Where the stopped tracee `pid` is about to execute.
std::uint64_t instructionPointer(pid_t pid);

// The CPUs this process may run on.
std::vector<int> allowedCpus();

// Keeps the calling thread, and the children it forks from then on, on one
// CPU. Each step hands over between the tracer and the child; on one CPU that
// is a switch, across two it is a wake-up of the other, which on a virtual
// machine makes single-stepping two to three times slower. Only speed
// depends on it, so a refusal is ignored.
void pinTo(int cpu);
