// The programs the benchmark compares, and what it measures of each.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "page_cache.hpp"

// The rows of the table, in the order printed, by the label that names each
// on the command line.
struct Role {
  std::string_view label;
  std::string_view name;  // cppcheck-suppress unusedStructMember
};
constexpr std::array kRoles{
    Role{"pointer-demo", "pointer-demo"},
    Role{"deb", "pointer-demo as the .deb links it"},
    Role{"printf", "C printf"},
    Role{"printf-static-pie", "C printf"},
    Role{"printf-static", "C printf"},
    Role{"textbook", "textbook C++"},
    Role{"floor", "floor, no C library"},
    // The static C program with bytes added to its end, up to the size of
    // pointer-demo's stripped file: cold, a run reads the whole file, so this
    // is the cold start that pointer-demo's size alone would cost.
    Role{"same-size", "C printf padded to pointer-demo's size"},
};

// The row of `label`; throws for a label that kRoles lacks.
inline std::size_t roleIndex(std::string_view label) {
  const auto* const role = std::find_if(kRoles.begin(), kRoles.end(), [&](const Role& r) {
    return r.label == label;
  });
  if (role == kRoles.end()) {
    throw std::logic_error("no program labelled " + std::string(label));
  }
  return static_cast<std::size_t>(role - kRoles.begin());
}

// One instruction count, which may be only a lower bound: single-stepping
// stops at a bound so that the benchmark stays quick.
struct Count {
  long long value = 0;
  bool exact = true;
  bool stepped = false;
};

// What one run takes of memory.
struct Footprint {
  long peakKiB = 0;
  long codeFaults = 0;     // on the program's code: the results' "code"
  long restFaults = 0;     // on anything else: their "rest"
  bool withKernel = true;  // the faults include the kernel's on the program's behalf
};

struct Program {
  std::string label;
  std::string name;
  std::string path;                 // the copy in the scratch folder
  std::vector<Count> instructions;  // empty where nothing could count them
  long long strippedBytes = 0;
  bool evictable = false;  // its file could be dropped from the page cache
  // Each a list a campaign: the footprints of its traced runs, the page
  // cache before its warm runs, and the times of its rounds in µs (no cold
  // ones where the file system keeps every page, as tmpfs does).
  std::vector<std::vector<Footprint>> footprints;
  std::vector<CacheState> cache;
  std::vector<std::vector<double>> warm;
  std::vector<std::vector<double>> cold;
};
