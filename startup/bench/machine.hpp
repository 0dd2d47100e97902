// What the results name of the machine they were measured on: what decides
// which string functions the C library picks (the CPU and its x86-64 level),
// how much a cold run's first fault reads (read-ahead), the page sizes, and
// the load, which pushes every timed ratio toward 1.
#pragma once

#include <string>

// The machine the figures come from, and how busy it was.
struct Machine {
  std::string cpu;    // the model name
  std::string level;  // x86-64-v1 to v4, from the CPU's flags
  unsigned cpus = 0;
  std::string kernel;
  std::string readAhead;  // read_ahead_kb of the device that holds the copies
  std::string pages;      // the base page size and transparent huge pages' mode
  double loadBefore = 0;  // the one-minute load average
  double loadAfter = 0;
};

// The machine, with the device that holds `dir`; the load after is left to
// the caller to take at the end.
Machine describeMachine(const std::string& dir);

// The one-minute load average.
double loadAverage();

// The commit checked out in `sourceDir`, as git describes it.
std::string commitOf(const std::string& sourceDir);
