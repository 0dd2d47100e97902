// The zero-initialised objects one run touches, as valgrind's lackey tool
// traces them.
#pragma once

#include <string>
#include <vector>

#include "symbols.hpp"

// The .bss objects that one run of `program` under `valgrind` touches: first
// those that the run reads before it writes them, then those it writes
// first, each in the order first touched.
std::vector<std::string> firstRunZeroData(const std::string& program,
                                          const OrderableSymbols& layout,
                                          const std::string& valgrind);
