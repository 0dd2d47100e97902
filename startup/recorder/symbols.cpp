/*
 * Reads from an ELF file's symbol table the functions and .bss objects that can be put in order,
 * and the code of the resolvers that pick functions at start-up. readOrderableSymbols collects the
 * symbols, sorts them, gives unsized functions an end, and only then reads the resolvers, because
 * these are looked up with symbolAt. That lookup is a binary search, so it needs a list sorted by
 * sortByAddress. Addresses here are those in the file, so a running process's addresses need its
 * load bias taken off first.
 */
#include "symbols.hpp"

#include <elf.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <stdexcept>
#include <tuple>

#include "child_process.hpp"
#include "elf_file.hpp"

namespace {

void sortByAddress(std::vector<Symbol>& symbols) {
  // Aliases share an address, and any one of their names moves them all; the
  // widest comes last, where symbolAt looks.
  std::sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) {
    // The name settles what ties remain, so the result does not depend on the order in which the
    // symbol table lists the aliases.
    return std::tie(a.start, a.end, a.name) < std::tie(b.start, b.end, b.name);
  });
}

Elf64_Shdr sectionAt(std::span<const char> bytes, std::size_t i, const std::string& path) {
  const auto header = readAt<Elf64_Ehdr>(bytes, 0, path);
  // Steps by the entry size that the header states, not by the size of the struct.
  return readAt<Elf64_Shdr>(bytes, header.e_shoff + i * header.e_shentsize, path);
}

// The `size` bytes of code at `address`.
std::string codeAt(std::span<const char> bytes, const std::string& path, std::uint64_t address,
                   std::uint64_t size) {
  const auto header = readAt<Elf64_Ehdr>(bytes, 0, path);
  for (std::size_t i = 1; i < header.e_shnum; ++i) {
    const auto code = sectionAt(bytes, i, path);
    // Each subtraction follows the test that keeps it from wrapping below zero, and no sum is
    // formed that could overflow. In a section of 0x200 bytes at 0x1000, address 0x1180 leaves
    // 0x80 bytes, so a size of 0x80 fits and 0x81 does not.
    if (code.sh_type != SHT_PROGBITS || address < code.sh_addr ||
        address - code.sh_addr > code.sh_size || size > code.sh_size - (address - code.sh_addr)) {
      continue;
    }
    const std::size_t at = code.sh_offset + (address - code.sh_addr);
    if (at > bytes.size() || size > bytes.size() - at) {
      // The section claims bytes past the end of the file; leaving the loop leads to the throw
      // below.
      break;
    }
    return {bytes.subspan(at, size).begin(), bytes.subspan(at, size).end()};
  }
  throw std::runtime_error(path + ": no code at " + std::to_string(address));
}

// The C library's IFUNCs are resolved at start-up, an IRELATIVE relocation
// each, whose addend is the resolver. (The IFUNC's own symbol is no guide:
// lld makes one whose address is taken a plain function in .iplt.)
std::vector<Resolver> readResolvers(std::span<const char> bytes, const std::string& path,
                                    const std::vector<Symbol>& functions) {
  const auto header = readAt<Elf64_Ehdr>(bytes, 0, path);
  std::vector<Resolver> resolvers;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const auto table = sectionAt(bytes, i, path);
    for (std::size_t at = 0; table.sh_type == SHT_RELA && at + sizeof(Elf64_Rela) <= table.sh_size;
         at += sizeof(Elf64_Rela)) {
      const auto relocation = readAt<Elf64_Rela>(bytes, table.sh_offset + at, path);
      if (ELF64_R_TYPE(relocation.r_info) != R_X86_64_IRELATIVE) {
        continue;
      }
      const auto address = static_cast<std::uint64_t>(relocation.r_addend);
      // Needs `functions` sorted and their ends filled in: the resolver's code is taken from its
      // address to the end of the function found here.
      const std::optional<std::size_t> resolver = symbolAt(functions, address);
      if (!resolver) {
        throw std::runtime_error(path + ": no function at the resolver " + std::to_string(address));
      }
      resolvers.push_back(
          {address, codeAt(bytes, path, address, functions[*resolver].end - address)});
    }
  }
  return resolvers;
}

}  // namespace

OrderableSymbols readOrderableSymbols(const std::string& path) {
  const std::string file = readFile(path);
  const std::span<const char> bytes(file);
  const auto header = readAt<Elf64_Ehdr>(bytes, 0, path);
  auto section = [&](std::size_t i) {
    return readAt<Elf64_Shdr>(bytes, header.e_shoff + i * header.e_shentsize, path);
  };
  // The section that holds the other sections' names, needed to find .bss by name.
  const auto names = section(header.e_shstrndx);
  std::size_t bss = 0;  // no section
  for (std::size_t i = 1; i < header.e_shnum; ++i) {
    const std::size_t at = names.sh_offset + section(i).sh_name;
    if (stringAt(bytes, at, names.sh_offset + names.sh_size) == ".bss") {
      bss = i;
    }
  }
  OrderableSymbols layout;
  layout.entry = header.e_entry;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const auto table = section(i);
    if (table.sh_type != SHT_SYMTAB) {
      continue;
    }
    const auto strings = section(table.sh_link);
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
      const auto symbol = readAt<Elf64_Sym>(bytes, table.sh_offset + at, path);
      const int type = ELF64_ST_TYPE(symbol.st_info);
      const bool function = type == STT_FUNC;
      const bool zeroData =
          type == STT_OBJECT && bss != 0 && symbol.st_shndx == bss && symbol.st_size != 0;
      // An address of 0 marks a symbol that is not defined in this file, so there is nothing to
      // place.
      if ((!function && !zeroData) || symbol.st_value == 0) {
        continue;
      }
      Symbol found{
          symbol.st_value, symbol.st_value + symbol.st_size,
          stringAt(bytes, strings.sh_offset + symbol.st_name, strings.sh_offset + strings.sh_size)};
      if (found.name.empty()) {
        continue;
      }
      (function ? layout.functions : layout.zeroData).push_back(std::move(found));
    }
  }
  if (layout.functions.empty()) {
    throw std::runtime_error(path + " has no function symbols (stripped?)");
  }
  sortByAddress(layout.functions);
  sortByAddress(layout.zeroData);
  // Hand-written start-up code (crtbegin's frame_dummy, say) has no size:
  // it reaches to the next function.
  std::vector<Symbol>& functions = layout.functions;
  for (std::size_t i = 0; i + 1 < functions.size(); ++i) {
    // An unsized alias of a sized function sorts before it and gets their shared start as its end,
    // so it stays empty and lookups find the sized one. The last function has no next one to reach
    // to and keeps the end it has.
    if (functions[i].end == functions[i].start) {
      functions[i].end = functions[i + 1].start;
    }
  }
  // Comes after the sort and the filled-in ends, since readResolvers relies on both.
  layout.resolvers = readResolvers(bytes, path, layout.functions);
  return layout;
}

// Finds the last symbol that starts at or before `at` and tests that one alone. With symbols at
// 0x10 to 0x20 and 0x30 to 0x40, 0x18 gives index 0, while 0x20 gives nothing, since an end is
// exclusive, and neither does 0x08, which lies before the first.
std::optional<std::size_t> symbolAt(const std::vector<Symbol>& symbols, std::uint64_t at) {
  auto next =
      std::upper_bound(symbols.begin(), symbols.end(), at, [](std::uint64_t a, const Symbol& s) {
        return a < s.start;
      });
  if (next == symbols.begin()) {
    return std::nullopt;
  }
  const auto index = static_cast<std::size_t>(std::prev(next) - symbols.begin());
  return at < symbols[index].end ? std::optional(index) : std::nullopt;
}
