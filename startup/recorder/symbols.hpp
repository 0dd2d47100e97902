// The named stretches of a program's memory that the linker can order: its
// functions and its zero-initialised (.bss) objects, from its symbol table;
// and the IFUNC resolvers that choose between some of those functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Symbol {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string name;
};

// An IFUNC's resolver, which picks at start-up the function that the IFUNC's
// callers reach, and its machine code.
struct Resolver {
  std::uint64_t start = 0;
  std::string code;
};

// The functions and the data sorted by address; `entry` is the file's entry
// point.
struct OrderableSymbols {
  std::uint64_t entry = 0;
  std::vector<Symbol> functions;
  std::vector<Symbol> zeroData;
  std::vector<Resolver> resolvers;
};

OrderableSymbols readOrderableSymbols(const std::string& path);

// The symbol that holds `at`, if any.
std::optional<std::size_t> symbolAt(const std::vector<Symbol>& symbols, std::uint64_t at);
