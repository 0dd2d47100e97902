// What the results name of the machine they were measured on: what decides
// which string functions the C library picks (the CPU and its x86-64 level),
// how much a cold run's first fault reads (read-ahead), the page sizes, and
// the load, which pushes every timed ratio toward 1.
#pragma once

#include <string>

#include "programs.hpp"

// The machine, with the device that holds `dir`; the load after is left to
// the caller to take at the end.
Machine describeMachine(const std::string& dir);

// The one-minute load average.
double loadAverage();

// The commit checked out in `sourceDir`, as git describes it.
std::string commitOf(const std::string& sourceDir);
