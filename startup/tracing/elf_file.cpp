/*
 * Tells how a program was linked by reading its ELF header and walking its program header table,
 * with readAt throwing when the file is truncated.
 */
#include "elf_file.hpp"

#include <elf.h>

#include <algorithm>
#include <string_view>

#include "child_process.hpp"

std::string stringAt(std::span<const char> bytes, std::size_t at, std::size_t end) {
  end = std::min(end, bytes.size());
  if (at >= end) {
    return {};
  }
  const std::string_view rest(bytes.subspan(at, end - at).data(), end - at);
  // With no NUL before `end`, find gives npos and substr keeps the whole range.
  return std::string(rest.substr(0, rest.find('\0')));
}

Linkage linkageOf(const std::string& path) {
  const std::string file = readFile(path);
  const std::span<const char> bytes(file);
  const auto header = readAt<Elf64_Ehdr>(bytes, 0, path);
  Linkage link;
  link.pie = header.e_type == ET_DYN;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    // The stride is the entry size that the file states, not sizeof.
    const auto segment = readAt<Elf64_Phdr>(bytes, header.e_phoff + i * header.e_phentsize, path);
    link.interpreter = link.interpreter || segment.p_type == PT_INTERP;
  }
  return link;
}

std::string linkageName(const Linkage& link) {
  return std::string(link.interpreter ? "dynamic" : "static") + (link.pie ? " PIE" : "");
}
