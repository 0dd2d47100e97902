// The functions of which the C library runs one or another on each CPU: the
// candidates of each of its IFUNC resolvers, and the cache query of each CPU
// vendor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "symbols.hpp"

// The addresses that `code`, placed at `start`, loads with a RIP-relative
// lea: in a resolver, the functions it chooses between.
std::vector<std::uint64_t> leaTargets(const std::string& code, std::uint64_t start);

// The functions among `functions` (sorted by address, as OrderableSymbols
// has them) that stand in for one another on other CPUs, a family a list of
// indices in the order of their names; a function in no family is in none.
std::vector<std::vector<std::size_t>> variantFamilies(const std::vector<Symbol>& functions,
                                                      const std::vector<Resolver>& resolvers);
