// Reading an ELF file's headers and tables from its bytes, with every read
// checked against the file's end.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

template <class T>
T readAt(std::span<const char> bytes, std::size_t at, const std::string& what) {
  T value{};
  if (at > bytes.size() || bytes.size() - at < sizeof value) {
    throw std::runtime_error(what + ": truncated");
  }
  std::memcpy(&value, bytes.subspan(at, sizeof value).data(), sizeof value);
  return value;
}

// The NUL-terminated string at `at`, not reading past `end`.
std::string stringAt(std::span<const char> bytes, std::size_t at, std::size_t end);

// What the kernel and the loader see of a program: whether it asks for the
// dynamic loader, and whether it is position-independent.
struct Linkage {
  bool interpreter = false;
  bool pie = false;
};

Linkage linkageOf(const std::string& path);

// "static PIE", "dynamic PIE", "static" or "dynamic".
std::string linkageName(const Linkage& link);
