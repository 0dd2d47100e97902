// Compares what it costs to start programs that print the same report:
// pointer-demo, the same report in C with printf linked dynamically and
// statically, the same iostream code linked the textbook way, and a floor
// that only makes the two writes, with no C library at all. Each comes as
// LABEL=PATH; the label says which row it is, so the order of the arguments
// does not matter.
//
// Every program is first copied the same way into one scratch folder, so that
// all of them start from the same page-cache state, and runs with an empty
// environment (the C library's start-up work grows with the environment's
// size) and stdout on /dev/null. The benchmark reports, and says which targets
// are met; it fails only when it cannot measure.
//
// With --first-run-order OUT PROGRAM VALGRIND it instead writes, for the
// linker to lay out, the functions one single-stepped run of PROGRAM executes
// and the zero-initialised data one run under valgrind touches, each in the
// order first reached.
#include <elf.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "child_process.hpp"

namespace {

constexpr std::string_view kReport =
    "Double Value before : 1.5\n"
    "Double Value after : 1.5\n";

// The rows of the table, in the order printed, by the label that names each.
struct Role {
  std::string_view label;
  std::string_view name;  // cppcheck-suppress unusedStructMember
};
constexpr std::array kRoles{
    Role{"pointer-demo", "pointer-demo"}, Role{"printf", "C printf"},
    Role{"printf-static", "C printf"},    Role{"textbook", "textbook C++"},
    Role{"floor", "floor, no C library"},
};

// An instruction count that may be only a lower bound: single-stepping stops
// at a bound so that the benchmark stays quick.
struct Count {
  long long value = 0;
  bool exact = true;
  bool stepped = false;
};

// What one run takes of memory.
struct Footprint {
  long peakKiB = 0;
  long textFaults = 0;
  long otherFaults = 0;
  bool withKernel = true;  // the faults include the kernel's on the program's behalf
};

long allFaults(const Footprint& f) { return f.textFaults + f.otherFaults; }

struct Program {
  std::string label;
  std::string name;
  std::string path;  // the copy in the scratch folder
  std::optional<Count> instructions;
  Footprint footprint;
  long long strippedBytes = 0;
  double wallMicros = 0;
  std::optional<double> coldMicros;  // empty where eviction was not proven
};

const std::array<char*, 1> kEmptyEnv{nullptr};

std::vector<char> readBytes(const std::string& path) {
  const Fd file = openFile(path, O_RDONLY);
  const std::string all = readAll(file.get());
  return {all.begin(), all.end()};
}

// What the kernel and the loader see of a binary: whether it asks for the
// dynamic loader, and whether it is position-independent.
std::string linkage(const std::string& path) {
  const std::vector<char> bytes = readBytes(path);
  Elf64_Ehdr header{};
  if (bytes.size() < sizeof header) {
    throw std::runtime_error(path + " is not an ELF file");
  }
  std::memcpy(&header, bytes.data(), sizeof header);
  bool interpreter = false;
  const std::span<const char> all(bytes);
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    const std::size_t at = header.e_phoff + i * header.e_phentsize;
    Elf64_Phdr segment{};
    if (at + sizeof segment > all.size()) {
      throw std::runtime_error(path + ": truncated program header");
    }
    std::memcpy(&segment, all.subspan(at, sizeof segment).data(), sizeof segment);
    interpreter = interpreter || segment.p_type == PT_INTERP;
  }
  const bool pie = header.e_type == ET_DYN;
  if (interpreter) {
    return pie ? "dynamic PIE" : "dynamic";
  }
  return pie ? "static PIE" : "static";
}

// Copies `from` to `dir`/`label` in one write and writes it back to the disk:
// every program then starts from the same page-cache state, and its clean
// pages can be evicted for the cold runs. How a file was written decides the
// size of its cached pages, and that alone moves the wall time by tens of
// per cent.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): each is named at the call
std::string copyInto(const std::string& dir, const std::string& label, const std::string& from) {
  const std::vector<char> bytes = readBytes(from);
  std::string to = dir + "/" + label;
  if (::unlink(to.c_str()) != 0 && errno != ENOENT) {
    failSystem("unlink " + to);
  }
  const Fd out = openFile(to, O_WRONLY | O_CREAT | O_EXCL);
  // A regular file takes one write whole, unless the disk is full.
  errno = ENOSPC;
  if (::write(out.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fchmod(out.get(), 0755) != 0 || ::fsync(out.get()) != 0) {
    failSystem("copy to " + to);
  }
  return to;
}

// Everything posix_spawn needs, made before the clock starts.
class PreparedSpawn {
 public:
  PreparedSpawn(std::vector<std::string> args, int out, int err)
      : args_(std::move(args)), argv_(cStrings(args_)) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, out, 1);
    posix_spawn_file_actions_adddup2(&actions_, err, 2);
  }
  PreparedSpawn(const PreparedSpawn&) = delete;
  PreparedSpawn& operator=(const PreparedSpawn&) = delete;
  PreparedSpawn(PreparedSpawn&&) = delete;
  PreparedSpawn& operator=(PreparedSpawn&&) = delete;
  ~PreparedSpawn() { posix_spawn_file_actions_destroy(&actions_); }

  // Starts args[0], looked up on the PATH, with an empty environment.
  [[nodiscard]] pid_t start() const {
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv_[0], &actions_, nullptr, argv_.data(), kEmptyEnv.data());
    if (rc != 0) {
      errno = rc;
      failSystem("cannot start " + args_[0]);
    }
    return pid;
  }

 private:
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  posix_spawn_file_actions_t actions_{};
};

void requireSuccess(int status, const std::string& what) {
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(what + " did not exit 0");
  }
}

// Runs a command to its end and returns what it wrote to stdout.
std::string capture(const std::string& path) {
  Pipe out = makePipe();
  pid_t pid = 0;
  {
    const Fd devNull = openFile("/dev/null", O_RDWR);
    pid = PreparedSpawn({path}, out.write.get(), devNull.get()).start();
    out.write.reset();
  }
  std::string text = readAll(out.read.get());
  requireSuccess(waitFor(pid), path);
  return text;
}

// The size the binary would have after `strip`, made on a copy beside it (in
// the scratch folder).
long long strippedSize(const std::string& strip, const std::string& path) {
  std::string copy = path + ".stripped-XXXXXX";
  makeTempFile(copy);
  const Fd devNull = openFile("/dev/null", O_RDWR);
  const int status =
      waitFor(PreparedSpawn({strip, "-o", copy, path}, devNull.get(), devNull.get()).start());
  struct stat info {};
  const bool sized = ::stat(copy.c_str(), &info) == 0;
  ::unlink(copy.c_str());
  requireSuccess(status, strip + " " + path);
  if (!sized) {
    failSystem("stat " + copy);
  }
  return info.st_size;
}

// A forked child that waits for the parent's word before it execs the
// program at `path`, so that the parent can attach counters to it first. It
// runs with an empty environment and /dev/null for its standard streams, and
// asks to be traced when `traced`.
class HeldChild {
 public:
  HeldChild(std::string path, bool traced) : path_(std::move(path)) {
    Pipe go = makePipe();
    const Fd devNull = openFile("/dev/null", O_RDWR);
    std::array<char*, 2> argv{path_.data(), nullptr};
    pid_ = ::fork();  // NOLINT(cppcoreguidelines-prefer-member-initializer): after the pipe
    if (pid_ < 0) {
      failSystem("fork");
    }
    if (pid_ == 0) {
      for (int target = 0; target < 3; ++target) {
        ::dup2(devNull.get(), target);
      }
      go.write.reset();
      char byte = 0;
      if (::read(go.read.get(), &byte, 1) != 1) {  // the parent gave up
        ::_exit(0);
      }
      if (traced) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      }
      ::execve(argv[0], argv.data(), kEmptyEnv.data());
      ::_exit(127);
    }
    go_ = std::move(go.write);
  }
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;
  HeldChild(HeldChild&&) = delete;
  HeldChild& operator=(HeldChild&&) = delete;
  ~HeldChild() {
    if (go_.get() >= 0) {  // never released: it exits without running
      go_.reset();
      ::waitpid(pid_, nullptr, 0);
    }
  }

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::string& path() const { return path_; }

  // Lets it exec; the caller waits for it from then on.
  void release() {
    const char byte = 1;
    if (::write(go_.get(), &byte, 1) != 1) {
      failSystem("write");
    }
    go_.reset();
  }

 private:
  std::string path_;
  pid_t pid_ = -1;
  Fd go_;
};

// An event on the child `pid`, enabled by its exec; it counts what the
// kernel does on the child's behalf only `withKernel`.
Fd openPerfEvent(perf_event_attr& attr, pid_t pid, bool withKernel = false) {
  attr.size = sizeof attr;
  attr.disabled = 1;
  attr.enable_on_exec = 1;
  attr.exclude_kernel = withKernel ? 0 : 1;
  attr.exclude_hv = 1;
  return Fd(
      static_cast<int>(::syscall(SYS_perf_event_open, &attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC)));
}

struct CounterReading {
  std::uint64_t value = 0;
  std::uint64_t timeEnabled = 0;
  std::uint64_t timeRunning = 0;
};

// The user-space instructions of one run, counted by the CPU itself: a
// hardware counter attached to the child before it execs, enabled by the
// exec, so that neither the fork nor the kernel's work is counted. Empty
// where the machine gives no usable counter; `why` then says so.
std::optional<long long> countWithCounter(const std::string& path, std::string& why) {
  HeldChild child(path, false);
  perf_event_attr attr{};
  attr.type = PERF_TYPE_HARDWARE;
  attr.config = PERF_COUNT_HW_INSTRUCTIONS;
  attr.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
  const Fd counter = openPerfEvent(attr, child.pid());
  if (counter.get() < 0) {
    const int error = errno;
    why = error == ENOENT || error == ENODEV || error == EOPNOTSUPP
              ? "no counter"
              : std::generic_category().message(error);
    return std::nullopt;
  }
  child.release();
  requireSuccess(waitFor(child.pid()), path);
  CounterReading reading;
  if (::read(counter.get(), &reading, sizeof reading) != static_cast<ssize_t>(sizeof reading)) {
    failSystem("read instruction counter");
  }
  // A counter shared out with other events would only be an estimate.
  if (reading.timeRunning != reading.timeEnabled) {
    why = "counter was multiplexed";
    return std::nullopt;
  }
  return static_cast<long long>(reading.value);
}

struct Steps {
  long long count = 0;
  bool complete = false;  // ran to its exit within the bound
};

// Runs the program one user-space instruction at a time, from the first one
// after exec to the exit, and calls `beforeStep(pid)` before each. Stops
// after `limit` steps (0: none). A rep-prefixed string instruction traps once
// per iteration, so the count runs a little above a hardware counter's.
template <class BeforeStep>
Steps singleStep(const std::string& path, long long limit, BeforeStep beforeStep) {
  HeldChild child(path, true);
  child.release();
  const pid_t pid = child.pid();
  int status = waitFor(pid);  // stopped by its exec
  if (!WIFSTOPPED(status)) {
    throw std::runtime_error("could not trace " + path);
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_EXITKILL);
  Steps steps;
  int forward = 0;
  for (;;) {
    if (limit > 0 && steps.count >= limit) {
      ::kill(pid, SIGKILL);
      waitFor(pid);
      return steps;
    }
    beforeStep(pid);
    if (::ptrace(PTRACE_SINGLESTEP, pid, nullptr, forward) != 0) {
      failSystem("ptrace single-step " + path);
    }
    status = waitFor(pid);
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      requireSuccess(status, path);
      ++steps.count;  // the exit call, which never returns to trap
      steps.complete = true;
      return steps;
    }
    forward = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
    if (forward == 0) {
      ++steps.count;
    }
  }
}

std::uint64_t instructionPointer(pid_t pid) {
  errno = 0;
  const long rip = ::ptrace(PTRACE_PEEKUSER, pid,
                            offsetof(user, regs) + offsetof(user_regs_struct, rip), nullptr);
  if (errno != 0) {
    failSystem("ptrace peek rip");
  }
  return static_cast<std::uint64_t>(rip);
}

// The CPUs this process may run on.
std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) {
        cpus.push_back(static_cast<int>(cpu));
      }
    }
  }
  if (cpus.empty()) {
    cpus.push_back(::sched_getcpu());
  }
  return cpus;
}

// Keeps the calling thread, and the children it forks from then on, on one
// CPU. Each step hands over between the tracer and the child; on one CPU that
// is a switch, across two it is a wake-up of the other, which on a virtual
// machine makes single-stepping two to three times slower. Only speed
// depends on it, so a refusal is ignored.
void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<std::size_t>(cpu), &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

// Instruction counts for every program, from the CPU's counter where there is
// one and by single-stepping up to `stepLimit` where not. The stepping runs
// one thread a program: it is slow, and the programs do not share anything.
void countInstructions(std::span<Program> programs, long long stepLimit, std::string& noCounter) {
  std::vector<std::future<Count>> stepped(programs.size());
  const std::vector<int> cpus = allowedCpus();
  std::size_t next = 0;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (const auto counted = countWithCounter(programs[i].path, noCounter)) {
      programs[i].instructions = Count{*counted, true, false};
      continue;
    }
    const int cpu = cpus.at(next++ % cpus.size());
    stepped[i] = std::async(std::launch::async, [path = programs[i].path, stepLimit, cpu] {
      pinTo(cpu);
      const Steps steps = singleStep(path, stepLimit, [](pid_t) {});
      return Count{steps.count, steps.complete, true};
    });
  }
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (stepped[i].valid()) {
      programs[i].instructions = stepped[i].get();
    }
  }
}

// A named stretch of the program's memory, from its symbol table.
struct Symbol {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string name;
};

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
std::string stringAt(std::span<const char> bytes, std::size_t at, std::size_t end) {
  end = std::min(end, bytes.size());
  if (at >= end) {
    return {};
  }
  const std::string_view rest(bytes.subspan(at, end - at).data(), end - at);
  return std::string(rest.substr(0, rest.find('\0')));
}

// What the first-run order is made of: the program's functions and its
// zero-initialised (.bss) objects, each sorted by address.
struct OrderableSymbols {
  std::uint64_t entry = 0;
  std::vector<Symbol> functions;
  std::vector<Symbol> zeroData;
};

void sortByAddress(std::vector<Symbol>& symbols) {
  // Aliases share an address, and any one of their names moves them all; the
  // widest comes last, where symbolAt looks.
  std::sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) {
    return std::tie(a.start, a.end, a.name) < std::tie(b.start, b.end, b.name);
  });
}

OrderableSymbols readOrderableSymbols(const std::string& path) {
  const std::vector<char> file = readBytes(path);
  const std::span<const char> bytes(file);
  const auto header = readAt<Elf64_Ehdr>(bytes, 0, path);
  auto section = [&](std::size_t i) {
    return readAt<Elf64_Shdr>(bytes, header.e_shoff + i * header.e_shentsize, path);
  };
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
    if (functions[i].end == functions[i].start) {
      functions[i].end = functions[i + 1].start;
    }
  }
  return layout;
}

// The symbol that holds `at`, if any.
std::optional<std::size_t> symbolAt(const std::vector<Symbol>& symbols, std::uint64_t at) {
  auto next = std::upper_bound(symbols.begin(), symbols.end(), at,
                               [](std::uint64_t a, const Symbol& s) { return a < s.start; });
  if (next == symbols.begin()) {
    return std::nullopt;
  }
  const auto index = static_cast<std::size_t>(std::prev(next) - symbols.begin());
  return at < symbols[index].end ? std::optional(index) : std::nullopt;
}

// Where the kernel put the program: its entry point, as the auxiliary vector
// gives it, less the one in the file.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a pid and an address
std::uint64_t loadBias(pid_t pid, std::uint64_t fileEntry) {
  const Fd auxv = openFile("/proc/" + std::to_string(pid) + "/auxv", O_RDONLY);
  const std::string all = readAll(auxv.get());
  for (std::size_t at = 0; at + 2 * sizeof(std::uint64_t) <= all.size();
       at += 2 * sizeof(std::uint64_t)) {
    std::array<std::uint64_t, 2> pair{};
    std::memcpy(pair.data(), all.substr(at, sizeof pair).data(), sizeof pair);
    if (pair[0] == AT_ENTRY) {
      return pair[1] - fileEntry;
    }
  }
  throw std::runtime_error("no AT_ENTRY for process " + std::to_string(pid));
}

// The functions one single-stepped run of `program` executes, in the order
// each is first executed.
std::vector<std::string> firstRunFunctions(const std::string& program,
                                           const OrderableSymbols& layout) {
  const std::vector<Symbol>& all = layout.functions;
  std::vector<bool> seen(all.size(), false);
  std::vector<std::string> order;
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
    if (!seen[last]) {
      seen[last] = true;
      order.push_back(all[last].name);
    }
  });
  std::cout << "startup-bench: " << order.size() << " functions in " << steps.count
            << " instructions\n";
  return order;
}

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
      !(line.starts_with("I ") ||
        (line[0] == ' ' && std::string_view("LSM").find(line[1]) != std::string_view::npos))) {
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

// The .bss objects that one run of `program` touches, from the loads and
// stores that valgrind's lackey tool reports: first those that the run reads
// before it writes them, then those it writes first, each in the order first
// touched. A page that a read reaches first is mapped to the shared zero page
// and faults a second time when written; but .bss begins on the page where the
// initialised data ends, which is written anyway, so the reads go there (they
// are small: their bytes are printed) and every later page is reached first by
// a write. valgrind's virtual CPU makes the C library pick other string
// functions than the real one would, which is why the functions come from
// single-stepping; the data those functions touch is much the same.
std::vector<std::string> firstRunZeroData(const std::string& program,
                                          const OrderableSymbols& layout,
                                          const std::string& valgrind) {
  std::string logPath = "/tmp/first-run-trace-XXXXXX";
  makeTempFile(logPath);
  int status = 0;
  {
    const Fd devNull = openFile("/dev/null", O_RDWR);
    status = waitFor(PreparedSpawn({valgrind, "--tool=lackey", "--trace-mem=yes",
                                    "--log-file=" + logPath, program},
                                   devNull.get(), devNull.get())
                         .start());
  }
  const std::vector<char> trace = readBytes(logPath);
  ::unlink(logPath.c_str());
  requireSuccess(status, valgrind + " " + program);

  const std::vector<Symbol>& all = layout.zeroData;
  std::vector<std::size_t> writtenFirst;
  std::vector<std::size_t> readFirst;
  std::vector<bool> seen(all.size(), false);
  std::optional<std::uint64_t> bias;  // where valgrind loaded the program
  const std::string_view text(trace.data(), trace.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t newline = std::min(text.find('\n', at), text.size());
    const std::optional<Access> access = parseAccess(text.substr(at, newline - at));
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
      readFirst.begin(), readFirst.end(), std::uint64_t{0},
      [&](std::uint64_t sum, std::size_t i) { return sum + all[i].end - all[i].start; });
  readFirst.insert(readFirst.end(), writtenFirst.begin(), writtenFirst.end());
  std::vector<std::string> order(readFirst.size());
  std::transform(readFirst.begin(), readFirst.end(), order.begin(),
                 [&](std::size_t index) { return all[index].name; });
  std::cout << "startup-bench: " << order.size() - writtenFirst.size()
            << " zero-initialised objects read first (" << readFirstBytes << " bytes), "
            << writtenFirst.size() << " written first\n";
  return order;
}

// Writes the order in which the linker is to lay out `program`: the functions
// one run executes, then the zero-initialised data it touches, a name a line.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): named on the command line
int writeFirstRunOrder(const std::string& out, const std::string& program,
                       const std::string& valgrind) {
  // valgrind's trace is matched to the file's addresses through the entry
  // point, which in a dynamic program is the loader's, not the program's.
  if (const std::string link = linkage(program); link != "static PIE" && link != "static") {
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
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file << text.str();
  file.close();
  if (!file) {
    throw std::runtime_error("cannot write " + out);
  }
  std::cout << "startup-bench: written to " << out << '\n';
  return 0;
}

struct PageFaultSample {
  perf_event_header header;
  std::uint64_t address;
};

// The address ranges of the process's executable mappings, from its maps.
std::vector<std::pair<std::uint64_t, std::uint64_t>> executableRanges(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string span;
    std::string permissions;
    fields >> span >> permissions;
    if (permissions.size() >= 3 && permissions[2] == 'x') {
      const std::size_t dash = span.find('-');
      ranges.emplace_back(std::stoull(span.substr(0, dash), nullptr, 16),
                          std::stoull(span.substr(dash + 1), nullptr, 16));
    }
  }
  return ranges;
}

long readPeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) {
      return std::stol(line.substr(6));
    }
  }
  throw std::runtime_error("no VmHWM for process " + std::to_string(pid));
}

// One traced run: the peak resident set of the program's own address space,
// read just before it exits, and its page faults from the exec on, each
// sampled with its address and split into those on executable mappings
// (code) and the rest. The faults the kernel takes on the program's behalf
// (writing its stack, clearing the end of its data) count too, where the
// system lets this process see them. wait4's ru_maxrss would not do for the
// peak, nor its ru_minflt for the faults: the kernel folds in what the child
// did before exec, as a copy of the forking parent.
Footprint footprint(const std::string& path) {
  HeldChild child(path, true);
  const pid_t pid = child.pid();
  perf_event_attr attr{};
  attr.type = PERF_TYPE_SOFTWARE;
  attr.config = PERF_COUNT_SW_PAGE_FAULTS;
  // The kernel's header declares the field in an anonymous union.
  attr.sample_period = 1;  // NOLINT(cppcoreguidelines-pro-type-union-access)
  attr.sample_type = PERF_SAMPLE_ADDR;
  Footprint result;
  Fd faults = openPerfEvent(attr, pid, true);
  if (faults.get() < 0 && (errno == EACCES || errno == EPERM)) {
    result.withKernel = false;
    faults = openPerfEvent(attr, pid);
  }
  if (faults.get() < 0) {
    failSystem("perf_event_open page-faults");
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  constexpr std::size_t kDataPages = 64;
  const std::size_t length = (kDataPages + 1) * static_cast<std::size_t>(page);
  void* ring = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, faults.get(), 0);
  if (ring == MAP_FAILED) {
    failSystem("mmap page-fault samples");
  }
  auto unmapRing = [length](void* p) { ::munmap(p, length); };
  const std::unique_ptr<void, decltype(unmapRing)> unmap(ring, unmapRing);
  child.release();

  result.peakKiB = -1;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> code;
  bool optionsSet = false;
  for (;;) {
    const int status = waitFor(pid);
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      requireSuccess(status, path);
      break;
    }
    int forward = 0;
    if (!optionsSet) {  // stopped at exec
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      optionsSet = true;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      result.peakKiB = readPeakKiB(pid);
      code = executableRanges(pid);
    } else {
      forward = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, forward);
  }
  if (result.peakKiB < 0) {
    throw std::runtime_error("could not trace " + path + " to its exit");
  }

  perf_event_mmap_page meta{};
  std::memcpy(&meta, ring, sizeof meta);
  const std::span<const char> data = std::span<const char>(static_cast<const char*>(ring), length)
                                         .subspan(meta.data_offset, meta.data_size);
  if (meta.data_head > meta.data_size) {
    throw std::runtime_error(path + ": too many page faults for the sample buffer");
  }
  for (std::size_t at = 0; at < meta.data_head;) {
    const auto header = readAt<perf_event_header>(data, at, "page-fault samples");
    if (header.type == PERF_RECORD_LOST) {
      throw std::runtime_error(path + ": page-fault samples were lost");
    }
    if (header.type == PERF_RECORD_SAMPLE) {
      const auto sample = readAt<PageFaultSample>(data, at, "page-fault samples");
      const bool inCode = std::any_of(code.begin(), code.end(), [&](const auto& range) {
        return sample.address >= range.first && sample.address < range.second;
      });
      ++(inCode ? result.textFaults : result.otherFaults);
    }
    at += std::max<std::size_t>(header.size, sizeof header);
  }
  return result;
}

template <class T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Drops the file's cached pages and says whether none is left, as mincore
// sees them. Only clean pages can go, which is why the copies were synced.
bool evict(const std::string& path) {
  const Fd file = openFile(path, O_RDONLY);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    failSystem("stat " + path);
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED) != 0 || size == 0) {
    return false;
  }
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.get(), 0);
  if (map == MAP_FAILED) {
    failSystem("mmap " + path);
  }
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  const bool seen = ::mincore(map, size, resident.data()) == 0;
  ::munmap(map, size);
  return seen && std::none_of(resident.begin(), resident.end(),
                              [](unsigned char flags) { return (flags & 1U) != 0; });
}

// Times `rounds` rounds of one run of each program, in an order shuffled anew
// each round, so that neither a change in the machine's load nor the program
// that ran just before falls on one program more than on another. The clock
// runs from the spawn to the end of the wait, nothing else. With `cold`, each
// program's file is evicted from the page cache before its run; a program
// whose eviction cannot be shown gets no cold figure.
std::vector<std::optional<double>> timeRuns(std::span<const Program> programs, int rounds,
                                            bool cold, std::mt19937_64& shuffle) {
  const Fd devNull = openFile("/dev/null", O_RDWR);
  std::vector<std::unique_ptr<PreparedSpawn>> spawns(programs.size());
  std::transform(programs.begin(), programs.end(), spawns.begin(), [&](const Program& p) {
    return std::make_unique<PreparedSpawn>(std::vector<std::string>{p.path}, devNull.get(),
                                           devNull.get());
  });
  std::vector<std::vector<double>> micros(programs.size());
  std::vector<bool> evicted(programs.size(), true);
  std::vector<std::size_t> order(programs.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  constexpr int kWarmUp = 5;
  for (int round = cold ? 0 : -kWarmUp; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (const std::size_t i : order) {
      if (cold && !evict(programs[i].path)) {
        evicted[i] = false;
      }
      const auto start = std::chrono::steady_clock::now();
      const int status = waitFor(spawns[i]->start());
      const auto end = std::chrono::steady_clock::now();
      requireSuccess(status, programs[i].path);
      if (round >= 0) {
        micros[i].push_back(std::chrono::duration<double, std::micro>(end - start).count());
      }
    }
  }
  std::vector<std::optional<double>> medians(programs.size());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (evicted[i]) {
      medians[i] = median(micros[i]);
    }
  }
  return medians;
}

std::string machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string cpu = "unknown CPU";
  while (std::getline(cpuinfo, line)) {
    if (line.starts_with("model name")) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::string text = cpu + ", " + std::to_string(std::thread::hardware_concurrency()) + " CPUs";
  utsname host{};
  if (::uname(&host) == 0) {
    text += ", " + std::string(std::data(host.sysname)) + " " + std::data(host.release);
  }
  return text;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::array<char, 16> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d", &utc);
  return {text.data(), length};
}

// A ratio known to lie between `low` and `high`: exact counts give one
// number, a count that is only a lower bound gives a half-open range.
struct Range {
  double low = 0;
  double high = 0;
};

Range ratio(const Count& a, const Count& b) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  return {static_cast<double>(a.value) / (b.exact ? static_cast<double>(b.value) : kNone),
          a.exact ? static_cast<double>(a.value) / static_cast<double>(b.value) : kNone};
}

std::string fixed(double value, int digits) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

// Prints one target: met or not met where the range decides it, otherwise
// what is known.
void printTarget(const char* what, std::optional<Range> range, bool atMost, double bound) {
  const std::string limit = (atMost ? "<= " : ">= ") + fixed(bound, 2);
  if (!range) {
    std::printf("  %-52s %8s (%s)\n", what, "n/a", limit.c_str());
    return;
  }
  const bool met = atMost ? range->high <= bound : range->low >= bound;
  const bool failed = atMost ? range->low > bound : range->high < bound;
  std::string shown = fixed(range->low, 3);
  if (std::isinf(range->high)) {
    shown = ">= " + shown;
  } else if (range->low != range->high) {
    shown = "<= " + fixed(range->high, 3);
  }
  std::printf("  %-52s %8s (%s): %s\n", what, shown.c_str(), limit.c_str(),
              met      ? "met"
              : failed ? "not met"
                       : "not decided: a count stopped at the step bound");
}

std::string formatCount(const Program& p, const std::string& noCounter) {
  if (!p.instructions) {
    return "n/a: " + noCounter;
  }
  return (p.instructions->exact ? "" : ">= ") + std::to_string(p.instructions->value);
}

std::string countMethod(std::span<const Program> programs) {
  const auto stepped = std::count_if(programs.begin(), programs.end(), [](const Program& p) {
    return p.instructions && p.instructions->stepped;
  });
  if (stepped == 0) {
    return "the CPU's own counter";
  }
  if (static_cast<std::size_t>(stepped) == programs.size()) {
    return "single-stepped (no usable hardware counter)";
  }
  return "the CPU's own counter, or single-stepped where it was refused";
}

// How the figures were taken, for the table's header.
struct Method {
  int runs = 0;
  int coldRuns = 0;
  std::uint64_t seed = 0;
  long long stepLimit = 0;
  std::string noCounter;
};

void printTable(std::span<const Program> programs, const Method& method) {
  const int runs = method.runs;
  const long long stepLimit = method.stepLimit;
  const std::string bound =
      stepLimit > 0 ? ", stepped to at most " + std::to_string(stepLimit) : std::string();
  std::printf("Start-up cost, %s, %s\n", today().c_str(), machine().c_str());
  std::printf(
      "instructions: user space, one run, %s%s;\n"
      "peak RSS: the process's own high-water mark at exit; faults: the page faults of one\n"
      "run from its exec on (%s),\n"
      "by address on code + the rest = all, median of 5;\n"
      "size: stripped binary; each program copied into one folder the same way first;\n"
      "wall: median of %d spawn-to-exit runs, warm; cold: median of %d runs\n"
      "with the program's own file evicted from the page cache before each (shared libraries\n"
      "stay cached); runs interleaved in an order shuffled each round, seed %llu\n\n",
      countMethod(programs).c_str(), bound.c_str(),
      programs[0].footprint.withKernel ? "with the kernel's on its behalf" : "user space only",
      runs, method.coldRuns, static_cast<unsigned long long>(method.seed));
  std::printf("| %-33s | %14s | %12s | %17s | %10s | %9s | %9s |\n", "program", "instructions",
              "peak RSS KiB", "faults", "size bytes", "wall us", "cold us");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(35, '-').c_str(),
              std::string(16, '-').c_str(), std::string(14, '-').c_str(),
              std::string(19, '-').c_str(), std::string(12, '-').c_str(),
              std::string(11, '-').c_str(), std::string(11, '-').c_str());
  for (const Program& p : programs) {
    const Footprint& f = p.footprint;
    const std::string faults = std::to_string(f.textFaults) + " + " +
                               std::to_string(f.otherFaults) + " = " + std::to_string(allFaults(f));
    const std::string cold = p.coldMicros ? fixed(*p.coldMicros, 1) : "resident";
    std::printf("| %-33s | %14s | %12ld | %17s | %10lld | %9.1f | %9s |\n", p.name.c_str(),
                formatCount(p, method.noCounter).c_str(), f.peakKiB, faults.c_str(),
                p.strippedBytes, p.wallMicros, cold.c_str());
  }
  if (std::any_of(programs.begin(), programs.end(),
                  [](const Program& p) { return !p.coldMicros; })) {
    std::printf("resident: the page cache kept the file's pages, so no cold figure\n");
  }

  // The rows come in kRoles's order.
  const Program& self = programs[0];
  const Program& printfDynamic = programs[1];
  const Program& printfStatic = programs[2];
  const Program& textbook = programs[3];
  auto counts = [](const Program& a, const Program& b) -> std::optional<Range> {
    if (!a.instructions || !b.instructions) {
      return std::nullopt;
    }
    return ratio(*a.instructions, *b.instructions);
  };
  auto exact = [](double a, double b) { return std::optional<Range>(Range{a / b, a / b}); };
  std::printf("\npointer-demo against its targets:\n");
  printTarget("instructions / dynamic C printf's", counts(self, printfDynamic), true, 1.0);
  printTarget("textbook C++'s instructions / pointer-demo's", counts(textbook, self), false, 15.0);
  printTarget("peak RSS / dynamic C printf's",
              exact(static_cast<double>(self.footprint.peakKiB),
                    static_cast<double>(printfDynamic.footprint.peakKiB)),
              true, 1.0);
  printTarget("wall median / dynamic C printf's", exact(self.wallMicros, printfDynamic.wallMicros),
              true, 0.9);
  printTarget("wall median / static C printf's", exact(self.wallMicros, printfStatic.wallMicros),
              true, 1.1);
  const long faultsOver = allFaults(self.footprint) - allFaults(printfStatic.footprint);
  std::printf("  %-52s %8ld (<= 8): %s\n", "page faults less static C printf's", faultsOver,
              faultsOver <= 8 ? "met" : "not met");
}

int usage() {
  std::cerr << "usage: startup-bench [--runs N] [--seed N] [--step-limit N] STRIP SCRATCH_DIR "
               "LABEL=PATH...\n"
               "       with one LABEL=PATH for each of pointer-demo, printf, printf-static,\n"
               "       textbook and floor, in any order\n"
               "   or: startup-bench --first-run-order OUT PROGRAM VALGRIND\n";
  return 2;
}

std::optional<long long> number(const std::string& text) {
  std::size_t used = 0;
  try {
    const long long value = std::stoll(text, &used);
    if (used == text.size() && value >= 0) {
      return value;
    }
  } catch (const std::logic_error&) {
  }
  return std::nullopt;
}

struct Options {
  int runs = 1000;
  std::optional<std::uint64_t> seed;
  long long stepLimit = 0;
  std::string strip;
  std::string scratch;
  std::vector<std::string> programs;  // in kRoles's order
};

std::optional<Options> parse(std::span<const std::string> args) {
  Options options;
  std::size_t at = 0;
  for (; at + 1 < args.size() && args[at].starts_with("--"); at += 2) {
    const std::optional<long long> value = number(args[at + 1]);
    if (!value) {
      return std::nullopt;
    }
    if (args[at] == "--runs" && *value >= 1 && *value <= std::numeric_limits<int>::max()) {
      options.runs = static_cast<int>(*value);
    } else if (args[at] == "--seed") {
      options.seed = static_cast<std::uint64_t>(*value);
    } else if (args[at] == "--step-limit") {
      options.stepLimit = *value;
    } else {
      return std::nullopt;
    }
  }
  if (args.size() - at != 2 + kRoles.size()) {
    return std::nullopt;
  }
  options.strip = args[at];
  options.scratch = args[at + 1];
  options.programs.resize(kRoles.size());
  for (const std::string& arg : args.subspan(at + 2)) {
    const std::size_t equals = arg.find('=');
    const auto* const role = std::find_if(kRoles.begin(), kRoles.end(), [&](const Role& r) {
      return equals != std::string::npos && arg.substr(0, equals) == r.label;
    });
    if (role == kRoles.end()) {
      return std::nullopt;
    }
    std::string& path = options.programs[static_cast<std::size_t>(role - kRoles.begin())];
    if (!path.empty()) {
      return std::nullopt;  // the same label twice
    }
    path = arg.substr(equals + 1);
  }
  return options;
}

int bench(const Options& options) {
  if (::mkdir(options.scratch.c_str(), 0755) != 0 && errno != EEXIST) {
    failSystem("mkdir " + options.scratch);
  }
  const std::uint64_t seed = options.seed ? *options.seed : std::random_device{}();
  std::mt19937_64 shuffle(seed);
  std::vector<Program> programs;
  for (std::size_t i = 0; i < kRoles.size(); ++i) {
    Program p;
    p.label = kRoles.at(i).label;
    p.path = copyInto(options.scratch, p.label, options.programs[i]);
    p.name = std::string(kRoles.at(i).name) + " (" + linkage(p.path) + ")";
    if (capture(p.path) != kReport) {
      std::cerr << "startup-bench: " << options.programs[i] << " does not print the report\n";
      return 1;
    }
    constexpr int kFootprintRuns = 5;
    std::vector<Footprint> runs;
    runs.reserve(kFootprintRuns);
    for (int r = 0; r < kFootprintRuns; ++r) {
      runs.push_back(footprint(p.path));
    }
    std::sort(runs.begin(), runs.end(),
              [](const Footprint& a, const Footprint& b) { return allFaults(a) < allFaults(b); });
    p.footprint = runs[runs.size() / 2];
    std::vector<long> peaks(runs.size());
    std::transform(runs.begin(), runs.end(), peaks.begin(),
                   [](const Footprint& f) { return f.peakKiB; });
    p.footprint.peakKiB = median(peaks);
    p.strippedBytes = strippedSize(options.strip, p.path);
    programs.push_back(std::move(p));
  }
  std::string noCounter;
  countInstructions(programs, options.stepLimit, noCounter);
  const std::vector<std::optional<double>> warm = timeRuns(programs, options.runs, false, shuffle);
  const int coldRuns = std::max(5, options.runs / 10);
  const std::vector<std::optional<double>> cold = timeRuns(programs, coldRuns, true, shuffle);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    programs[i].wallMicros = warm[i].value_or(0);
    programs[i].coldMicros = cold[i];
  }
  printTable(programs, {options.runs, coldRuns, seed, options.stepLimit, noCounter});
  return 0;
}

// A descriptor opened while stdin, stdout or stderr is closed would take its
// number, and a child's redirection onto that number would then replace it:
// each closed one is opened on /dev/null first.
void openStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && ::open("/dev/null", O_RDWR) != fd) {
      failSystem("open /dev/null as descriptor " + std::to_string(fd));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> words(argv, static_cast<std::size_t>(argc));
  const std::vector<std::string> args(std::next(words.begin()), words.end());
  try {
    openStandardStreams();
    if (!args.empty() && args[0] == "--first-run-order") {
      return args.size() == 4 ? writeFirstRunOrder(args[1], args[2], args[3]) : usage();
    }
    const std::optional<Options> options = parse(args);
    return options ? bench(*options) : usage();
  } catch (const std::exception& e) {
    std::cerr << "startup-bench: " << e.what() << '\n';
    return 1;
  }
}
