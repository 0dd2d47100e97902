// What one program costs apart from its wall time: its instructions, its
// memory and page faults, each from runs of its own.
#pragma once

#include <span>
#include <string>

#include "programs.hpp"

// One traced run's peak memory and page faults.
Footprint footprint(const std::string& path);

// `runs` instruction counts of each program, from the CPU's counter where
// there is one; where not, one count by single-stepping up to `stepLimit`
// (0: no bound), which gives the same count every run. `noCounter` then
// says why there was no counter.
void countInstructions(std::span<Program> programs, int runs, long long stepLimit,
                       std::string& noCounter);
