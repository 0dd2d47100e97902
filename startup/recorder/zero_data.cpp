#include "zero_data.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "child_process.hpp"
#include "spawn.hpp"

namespace {

// One access of a lackey trace: "I  ADDR,SIZE" is an instruction; " L",
// " S" and " M" before ADDR,SIZE a load, a store and a modification.
struct Access {
  char kind = 0;  // 'I', 'L', 'S' or 'M'
  std::uint64_t address = 0;
  std::uint64_t size = 0;
};

// The whole of `digits` as a number in `base`, if it is one.
std::optional<std::uint64_t> wholeNumber(std::string_view digits, int base) {
  std::uint64_t value = 0;
  const char* const last = std::to_address(digits.end());
  const auto [stop, error] = std::from_chars(std::to_address(digits.begin()), last, value, base);
  if (digits.empty() || error != std::errc{} || stop != last) {
    return std::nullopt;
  }
  return value;
}

std::optional<Access> parseAccess(std::string_view line) {
  if (line.size() < 4 || line[2] != ' ' ||
      (!line.starts_with("I ") &&
       (line[0] != ' ' || std::string_view("LSM").find(line[1]) == std::string_view::npos))) {
    return std::nullopt;  // valgrind's own messages, or the program's
  }
  const std::string_view numbers = line.substr(3);
  const std::size_t comma = numbers.find(',');
  if (comma == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> address = wholeNumber(numbers.substr(0, comma), 16);
  const std::optional<std::uint64_t> size = wholeNumber(numbers.substr(comma + 1), 10);
  if (!address || !size || *size == 0) {
    return std::nullopt;
  }
  return Access{line[0] == 'I' ? 'I' : line[1], *address, *size};
}

// The trace of one run of `program` under lackey.
std::string trace(const std::string& program, const std::string& valgrind) {
  std::string logPath = "/tmp/first-run-trace-XXXXXX";
  makeTempFile(logPath);
  try {
    runQuietly({valgrind, "--tool=lackey", "--trace-mem=yes", "--log-file=" + logPath, program});
  } catch (const std::runtime_error& e) {
    ::unlink(logPath.c_str());
    throw std::runtime_error(std::string(e.what()) + " on " + program);
  } catch (...) {
    ::unlink(logPath.c_str());
    throw;
  }
  std::string text = readFile(logPath);
  ::unlink(logPath.c_str());
  return text;
}

}  // namespace

// A page that a read reaches first is mapped to the shared zero page and
// faults a second time when written; but .bss begins on the page where the
// initialised data ends, which is written anyway, so the reads go there (they
// are small: their bytes are printed) and every later page is reached first by
// a write. valgrind's virtual CPU makes the C library pick other string
// functions than the real one would, which is why the functions come from
// single-stepping; the data those functions touch is much the same.
std::vector<std::string> firstRunZeroData(const std::string& program,
                                          const OrderableSymbols& layout,
                                          const std::string& valgrind) {
  const std::string text = trace(program, valgrind);
  const std::vector<Symbol>& all = layout.zeroData;
  std::vector<std::size_t> writtenFirst;
  std::vector<std::size_t> readFirst;
  std::vector<bool> seen(all.size(), false);
  std::optional<std::uint64_t> bias;  // where valgrind loaded the program
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t newline = std::min(text.find('\n', at), text.size());
    const std::optional<Access> access =
        parseAccess(std::string_view(text).substr(at, newline - at));
    at = newline + 1;
    if (!access) {
      continue;
    }
    if (access->kind == 'I') {
      if (!bias) {  // the first instruction is the program's entry point
        bias = access->address - layout.entry;
      }
      continue;
    }
    if (!bias) {
      continue;
    }
    // An access may straddle two objects: its first and its last byte.
    for (const std::uint64_t byte : {access->address, access->address + access->size - 1}) {
      const std::optional<std::size_t> index = symbolAt(all, byte - *bias);
      if (index && !seen[*index]) {
        seen[*index] = true;
        (access->kind == 'L' ? readFirst : writtenFirst).push_back(*index);
      }
    }
  }
  if (!bias) {
    throw std::runtime_error(valgrind + " traced no instruction of " + program);
  }
  const std::uint64_t readFirstBytes = std::accumulate(
      readFirst.begin(), readFirst.end(), std::uint64_t{0}, [&](std::uint64_t sum, std::size_t i) {
        return sum + all[i].end - all[i].start;
      });
  readFirst.insert(readFirst.end(), writtenFirst.begin(), writtenFirst.end());
  std::vector<std::string> order(readFirst.size());
  std::transform(readFirst.begin(), readFirst.end(), order.begin(), [&](std::size_t index) {
    return all[index].name;
  });
  std::cout << "record-first-run-order: " << order.size() - writtenFirst.size()
            << " zero-initialised objects read first (" << readFirstBytes << " bytes), "
            << writtenFirst.size() << " written first\n";
  return order;
}
