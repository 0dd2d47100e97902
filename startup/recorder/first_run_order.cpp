// Writes, for the linker to lay out the static PIE, the functions one
// single-stepped run of PROGRAM executes and the zero-initialised data one run
// under valgrind touches, each in the order first reached, a name a line:
//   record-first-run-order OUT PROGRAM VALGRIND
#include <elf.h>
#include <sched.h>

#include <array>
#include <cstdint>
#include <exception>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "elf_file.hpp"
#include "single_step.hpp"
#include "spawn.hpp"
#include "symbols.hpp"
#include "variants.hpp"
#include "zero_data.hpp"

namespace {

// Where the kernel put the program: its entry point, as the auxiliary vector
// gives it, less the one in the file.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a pid and an address
std::uint64_t loadBias(pid_t pid, std::uint64_t fileEntry) {
  const std::string all = readFile("/proc/" + std::to_string(pid) + "/auxv");
  const std::span<const char> bytes(all);
  for (std::size_t at = 0; at + 2 * sizeof(std::uint64_t) <= all.size();
       at += 2 * sizeof(std::uint64_t)) {
    const auto pair = readAt<std::array<std::uint64_t, 2>>(bytes, at, "auxv");
    if (pair[0] == AT_ENTRY) {
      return pair[1] - fileEntry;
    }
  }
  throw std::runtime_error("no AT_ENTRY for process " + std::to_string(pid));
}

// The functions one single-stepped run of `program` executes, in the order
// each is first executed. Where the run reaches a function that the C library
// picked for this CPU, every function it may pick on another stands there
// too, in the order of their names: the order is then the same whichever CPU
// records it, and a run on any CPU finds the one it runs among the code it
// runs anyway.
std::vector<std::string> firstRunFunctions(const std::string& program,
                                           const OrderableSymbols& layout) {
  const std::vector<Symbol>& all = layout.functions;
  const std::vector<std::vector<std::size_t>> families = variantFamilies(all, layout.resolvers);
  std::vector<const std::vector<std::size_t>*> familyOf(all.size(), nullptr);
  for (const std::vector<std::size_t>& family : families) {
    for (const std::size_t member : family) {
      familyOf[member] = &family;
    }
  }
  std::vector<bool> seen(all.size(), false);
  std::vector<std::string> order;
  std::size_t reachedFamilies = 0;
  std::optional<std::uint64_t> bias;
  std::size_t last = all.size();
  pinTo(::sched_getcpu());
  const Steps steps = singleStep(program, 0, [&](pid_t pid) {
    if (!bias) {
      bias = loadBias(pid, layout.entry);
    }
    const std::uint64_t at = instructionPointer(pid) - *bias;
    if (last < all.size() && at >= all[last].start && at < all[last].end) {
      return;  // still in the same function: most steps
    }
    const std::optional<std::size_t> index = symbolAt(all, at);
    if (!index) {
      return;  // between functions, or in the vDSO
    }
    last = *index;
    if (seen[last]) {
      return;
    }
    if (familyOf[last] == nullptr) {
      seen[last] = true;
      order.push_back(all[last].name);
      return;
    }
    ++reachedFamilies;
    for (const std::size_t member : *familyOf[last]) {
      seen[member] = true;
      order.push_back(all[member].name);
    }
  });
  std::cout << "record-first-run-order: " << order.size() << " functions in " << steps.count
            << " instructions, with every variant of the " << reachedFamilies << " (of "
            << families.size() << ") functions that the C library picks per CPU\n";
  return order;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): named on the command line
void writeFirstRunOrder(const std::string& out, const std::string& program,
                        const std::string& valgrind) {
  // valgrind's trace is matched to the file's addresses through the entry
  // point, which in a dynamic program is the loader's, not the program's.
  if (linkageOf(program).interpreter) {
    throw std::runtime_error(program +
                             " is linked dynamically; the first-run order is for "
                             "the static link");
  }
  const OrderableSymbols layout = readOrderableSymbols(program);
  std::vector<std::string> names = firstRunFunctions(program, layout);
  const std::vector<std::string> data = firstRunZeroData(program, layout, valgrind);
  names.insert(names.end(), data.begin(), data.end());
  std::ostringstream text;
  for (const std::string& name : names) {
    text << name << '\n';
  }
  writeFile(out, text.str());
  std::cout << "record-first-run-order: written to " << out << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> words(argv, static_cast<std::size_t>(argc));
  const std::vector<std::string> args(std::next(words.begin()), words.end());
  if (args.size() != 3) {
    std::cerr << "usage: record-first-run-order OUT PROGRAM VALGRIND\n";
    return 2;
  }
  // PROGRAM is a file, read and run by its path: a name without a slash is
  // the one in this folder, where valgrind would look for it on the PATH.
  const std::string program = args[1].find('/') == std::string::npos ? "./" + args[1] : args[1];
  try {
    openStandardStreams();
    writeFirstRunOrder(args[0], program, args[2]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "record-first-run-order: " << e.what() << '\n';
    return 1;
  }
}
