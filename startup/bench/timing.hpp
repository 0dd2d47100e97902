// Wall time from the spawn to the end of the wait.
#pragma once

#include <random>
#include <span>
#include <vector>

#include "programs.hpp"

// Times `rounds` rounds of one run of each program, in an order shuffled anew
// each round, so that neither a change in the machine's load nor the program
// that ran just before falls on one program more than on another; gives each
// program's times in µs, one a round. The clock runs from the spawn to the
// end of the wait, nothing else. With `cold`, each program's file is evicted
// from the page cache before its run, and mincore must then show none of it
// cached: where the file system keeps every page, the program gets no cold
// times, and elsewhere a cached page is an error.
std::vector<std::vector<double>> timeRounds(std::span<const Program> programs, int rounds,
                                            bool cold, std::mt19937_64& shuffle);
