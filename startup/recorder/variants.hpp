// The functions of which the C library runs one or another on each CPU: the
// candidates of each of its IFUNC resolvers, and the cache query of each CPU
// vendor.
#pragma once

#include <cstddef>
#include <vector>

#include "symbols.hpp"

// The families of functions among `functions` (sorted by address, as
// OrderableSymbols has them) that stand in for one another on other CPUs:
// each a list of indices, in the order of the functions' names. Only the
// name that symbolAt gives of aliases is in a family.
std::vector<std::vector<std::size_t>> variantFamilies(const std::vector<Symbol>& functions,
                                                      const std::vector<Resolver>& resolvers);
