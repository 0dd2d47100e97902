#include "measure.hpp"

#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "elf_file.hpp"
#include "single_step.hpp"
#include "spawn.hpp"

namespace {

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

}  // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): each is named at the call
void countInstructions(std::span<Program> programs, int runs, long long stepLimit,
                       std::string& noCounter) {
  std::vector<std::future<Count>> stepped(programs.size());
  const std::vector<int> cpus = allowedCpus();
  std::size_t next = 0;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    Program& p = programs[i];
    for (int run = 0; run < runs; ++run) {
      const auto counted = countWithCounter(p.path, noCounter);
      if (!counted) {
        break;
      }
      p.instructions.push_back(Count{*counted, true, false});
    }
    if (!p.instructions.empty()) {
      continue;
    }
    // The stepping runs one thread a program: it is slow, and the programs
    // share nothing.
    const int cpu = cpus.at(next++ % cpus.size());
    stepped[i] = std::async(std::launch::async, [path = p.path, stepLimit, cpu] {
      pinTo(cpu);
      const Steps steps = singleStep(path, stepLimit, [](pid_t) {});
      return Count{steps.count, steps.complete, true};
    });
  }
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (stepped[i].valid()) {
      programs[i].instructions.push_back(stepped[i].get());
    }
  }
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
  // munmap takes a pointer to what it unmaps, not to const: newer cppchecks
  // see only that the lambda itself writes nothing through it.
  // cppcheck-suppress constParameterPointer
  auto unmapRing = [length](void* p) {
    ::munmap(p, length);
  };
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
      ++(inCode ? result.codeFaults : result.restFaults);
    }
    at += std::max<std::size_t>(header.size, sizeof header);
  }
  return result;
}
