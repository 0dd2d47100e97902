// Compares what it costs to start five programs that print the same report:
// pointer-demo, the same report in C with printf linked dynamically and
// statically, the same iostream code linked the textbook way, and a floor
// that only makes the two writes, with no C library at all.
//
// Each program runs with an empty environment (the C library's start-up work
// grows with the environment's size) and stdout on /dev/null. The benchmark
// reports, and says which targets are met; it fails only when it cannot
// measure.
#include <elf.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kReport =
    "Double Value before : 1.5\n"
    "Double Value after : 1.5\n";

struct Program {
  std::string name;
  std::string path;
  std::optional<long long> instructions;  // empty where the CPU gives no count
  long peakKiB = 0;
  long minorFaults = 0;
  long long strippedBytes = 0;
  double wallMicros = 0;
};

[[noreturn]] void failSystem(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Owns one file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&&) = delete;
  Fd& operator=(Fd&&) = delete;
  ~Fd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = -1;
  }

 private:
  int fd_;
};

Fd openDevNull() {
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    failSystem("/dev/null");
  }
  return Fd(fd);
}

const std::array<char*, 1> kEmptyEnv{nullptr};

// What the kernel and the loader see of a binary: whether it asks for the
// dynamic loader, and whether it is position-independent.
std::string linkage(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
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

// Everything posix_spawn needs, made before the clock starts.
class PreparedSpawn {
 public:
  PreparedSpawn(std::vector<std::string> args, int out, int err) : args_(std::move(args)) {
    argv_.resize(args_.size() + 1, nullptr);
    std::transform(args_.begin(), args_.end(), argv_.begin(),
                   [](std::string& a) { return a.data(); });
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

int waitFor(pid_t pid, rusage* usage = nullptr) {
  int status = 0;
  while (::wait4(pid, &status, 0, usage) < 0) {
    if (errno != EINTR) {
      failSystem("wait4");
    }
  }
  return status;
}

void requireSuccess(int status, const std::string& what) {
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(what + " did not exit 0");
  }
}

// Runs a command to its end and returns what it wrote to stdout.
std::string capture(const std::string& path) {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    failSystem("pipe2");
  }
  const Fd readEnd(ends[0]);
  pid_t pid = 0;
  {
    const Fd writeEnd(ends[1]);
    const Fd devNull = openDevNull();
    pid = PreparedSpawn({path}, writeEnd.get(), devNull.get()).start();
  }
  std::string text;
  std::array<char, 4096> buffer{};
  ssize_t n = 0;
  while ((n = ::read(readEnd.get(), buffer.data(), buffer.size())) != 0) {
    if (n > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      failSystem("read");
    }
  }
  requireSuccess(waitFor(pid), path);
  return text;
}

// The size the binary would have after `strip`, made on a copy.
long long strippedSize(const std::string& strip, const std::string& path) {
  std::string copy = "/tmp/startup-bench-XXXXXX";
  const int fd = ::mkstemp(copy.data());
  if (fd < 0) {
    failSystem("mkstemp");
  }
  ::close(fd);
  const Fd devNull = openDevNull();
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

// Forks a child that runs `beforeExec` and then the program at `path`, with
// an empty environment and /dev/null for its standard streams.
template <class BeforeExec>
pid_t forkProgram(const std::string& path, BeforeExec beforeExec) {
  const Fd devNull = openDevNull();
  std::string file = path;
  std::array<char*, 2> argv{file.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid < 0) {
    failSystem("fork");
  }
  if (pid == 0) {
    for (int target = 0; target < 3; ++target) {
      ::dup2(devNull.get(), target);
    }
    beforeExec();
    ::execve(argv[0], argv.data(), kEmptyEnv.data());
    ::_exit(127);
  }
  return pid;
}

struct CounterReading {
  std::uint64_t value = 0;
  std::uint64_t timeEnabled = 0;
  std::uint64_t timeRunning = 0;
};

// The user-space instructions of one run, counted by the CPU itself: a
// hardware counter attached to the child before it execs, enabled by the
// exec, so that neither the fork nor the kernel's work is counted. Empty
// where the machine exposes no such counter; `why` then says so.
std::optional<long long> countInstructions(const std::string& path, std::string& why) {
  std::array<int, 2> go{};
  if (::pipe2(go.data(), O_CLOEXEC) != 0) {
    failSystem("pipe2");
  }
  const pid_t pid = forkProgram(path, [&go] {
    ::close(go[1]);
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) {  // the parent gave up: no counter
      ::_exit(0);
    }
  });
  ::close(go[0]);
  Fd goWrite(go[1]);

  perf_event_attr attr{};
  attr.size = sizeof attr;
  attr.type = PERF_TYPE_HARDWARE;
  attr.config = PERF_COUNT_HW_INSTRUCTIONS;
  attr.disabled = 1;
  attr.enable_on_exec = 1;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  attr.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
  const long opened = ::syscall(SYS_perf_event_open, &attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC);
  if (opened < 0) {
    const int error = errno;
    why = error == ENOENT || error == ENODEV || error == EOPNOTSUPP
              ? "no counter"
              : std::generic_category().message(error);
    goWrite.reset();  // the child sees the end of the pipe and exits unrun
    waitFor(pid);
    return std::nullopt;
  }
  const Fd counter(static_cast<int>(opened));
  const char byte = 1;
  if (::write(goWrite.get(), &byte, 1) != 1) {
    failSystem("write");
  }
  requireSuccess(waitFor(pid), path);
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

// Peak resident set of the program's own address space, read just before it
// exits. wait4's ru_maxrss would not do: the kernel folds in the resident size
// the child had before exec, which is the forking parent's, and that is larger
// than the programs measured here.
long peakResidentKiB(const std::string& path) {
  const pid_t pid = forkProgram(path, [] { ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); });
  long peak = -1;
  bool optionsSet = false;
  for (;;) {
    const int status = waitFor(pid);
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      break;
    }
    int forward = 0;
    if (!optionsSet) {  // stopped at exec
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      optionsSet = true;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      peak = readPeakKiB(pid);
    } else {
      forward = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, forward);
  }
  if (peak < 0) {
    throw std::runtime_error("could not trace " + path + " to its exit");
  }
  return peak;
}

template <class T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Runs every program once per round, so that a change in the machine's load
// during the measurement falls on all of them alike. The clock runs from the
// spawn to the end of the wait, nothing else.
void measureRuns(std::span<Program> programs, int runs) {
  const Fd devNull = openDevNull();
  std::vector<std::unique_ptr<PreparedSpawn>> spawns(programs.size());
  std::transform(programs.begin(), programs.end(), spawns.begin(), [&](const Program& p) {
    return std::make_unique<PreparedSpawn>(std::vector<std::string>{p.path}, devNull.get(),
                                           devNull.get());
  });
  std::vector<std::vector<double>> micros(programs.size());
  std::vector<std::vector<long>> faults(programs.size());
  constexpr int kWarmUp = 5;
  for (int round = -kWarmUp; round < runs; ++round) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      rusage resources{};
      const auto start = std::chrono::steady_clock::now();
      const int status = waitFor(spawns[i]->start(), &resources);
      const auto end = std::chrono::steady_clock::now();
      requireSuccess(status, programs[i].path);
      if (round >= 0) {
        micros[i].push_back(std::chrono::duration<double, std::micro>(end - start).count());
        // glibc declares the field in an anonymous union with its kernel word.
        faults[i].push_back(
            resources.ru_minflt);  // NOLINT(cppcoreguidelines-pro-type-union-access)
      }
    }
  }
  for (std::size_t i = 0; i < programs.size(); ++i) {
    programs[i].wallMicros = median(micros[i]);
    programs[i].minorFaults = median(faults[i]);
  }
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

void printTarget(const char* what, std::optional<double> ratio, bool met, const char* bound) {
  if (!ratio) {
    std::printf("  %-52s n/a   (%s)\n", what, bound);
    return;
  }
  std::printf("  %-52s %5.2f (%s): %s\n", what, *ratio, bound, met ? "met" : "not met");
}

void printTable(std::span<const Program> programs, int runs, const std::string& noCount) {
  std::printf("Start-up cost, %s, %s\n", today().c_str(), machine().c_str());
  std::printf(
      "instructions: user space, the CPU's own counter, one run; peak RSS: the process's own\n"
      "high-water mark at exit; faults: minor page faults, median; size: stripped binary;\n"
      "wall: median of %d spawn-to-exit runs\n\n",
      runs);
  std::printf("| %-33s | %15s | %12s | %6s | %10s | %9s |\n", "program", "instructions",
              "peak RSS KiB", "faults", "size bytes", "wall us");
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(35, '-').c_str(), std::string(17, '-').c_str(),
              std::string(14, '-').c_str(), std::string(8, '-').c_str(),
              std::string(12, '-').c_str(), std::string(11, '-').c_str());
  for (const Program& p : programs) {
    const std::string count = p.instructions ? std::to_string(*p.instructions) : "n/a: " + noCount;
    std::printf("| %-33s | %15s | %12ld | %6ld | %10lld | %9.1f |\n", p.name.c_str(), count.c_str(),
                p.peakKiB, p.minorFaults, p.strippedBytes, p.wallMicros);
  }

  const Program& self = programs[0];
  const Program& printfDynamic = programs[1];
  const Program& printfStatic = programs[2];
  const Program& textbook = programs[3];
  auto instructionRatio = [&](const Program& a, const Program& b) -> std::optional<double> {
    if (!a.instructions || !b.instructions) {
      return std::nullopt;
    }
    return static_cast<double>(*a.instructions) / static_cast<double>(*b.instructions);
  };
  std::printf("\npointer-demo against its targets:\n");
  const std::optional<double> vsPrintf = instructionRatio(self, printfDynamic);
  printTarget("instructions / dynamic C printf's", vsPrintf, vsPrintf && *vsPrintf <= 1.0,
              "<= 1.00");
  const std::optional<double> fewer = instructionRatio(textbook, self);
  printTarget("textbook C++'s instructions / pointer-demo's", fewer, fewer && *fewer >= 15.0,
              ">= 15");
  const double memory =
      static_cast<double>(self.peakKiB) / static_cast<double>(printfDynamic.peakKiB);
  printTarget("peak RSS / dynamic C printf's", memory, memory <= 1.0, "<= 1.00");
  const double wallDynamic = self.wallMicros / printfDynamic.wallMicros;
  printTarget("wall median / dynamic C printf's", wallDynamic, wallDynamic <= 0.9, "<= 0.90");
  const double wallStatic = self.wallMicros / printfStatic.wallMicros;
  printTarget("wall median / static C printf's", wallStatic, wallStatic <= 1.1, "<= 1.10");
}

int usage() {
  std::cerr << "usage: startup-bench [--runs N] STRIP POINTER_DEMO C_PRINTF C_PRINTF_STATIC "
               "TEXTBOOK_CXX FLOOR\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> words(argv, static_cast<std::size_t>(argc));
  const std::vector<std::string> args(std::next(words.begin()), words.end());
  int runs = 1000;
  std::size_t first = 0;
  if (args.size() >= 2 && args[0] == "--runs") {
    std::size_t used = 0;
    try {
      runs = std::stoi(args[1], &used);
    } catch (const std::logic_error&) {
      return usage();
    }
    if (used != args[1].size()) {
      return usage();
    }
    first = 2;
  }
  constexpr std::size_t kPrograms = 5;
  if (runs < 1 || args.size() - first != kPrograms + 1) {
    return usage();
  }
  const std::string& strip = args[first];
  const std::array<const char*, kPrograms> names{"pointer-demo", "C printf", "C printf",
                                                 "textbook C++", "floor, no C library"};
  std::vector<Program> programs;
  std::string noCount;
  try {
    for (std::size_t i = 0; i < kPrograms; ++i) {
      const std::string& path = args[first + 1 + i];
      Program p;
      p.name = std::string(names.at(i)) + " (" + linkage(path) + ")";
      p.path = path;
      if (capture(p.path) != kReport) {
        std::cerr << "startup-bench: " << p.path << " does not print the report\n";
        return 1;
      }
      p.instructions = countInstructions(p.path, noCount);
      constexpr int kMemoryRuns = 5;
      std::vector<long> peaks;
      peaks.reserve(kMemoryRuns);
      for (int r = 0; r < kMemoryRuns; ++r) {
        peaks.push_back(peakResidentKiB(p.path));
      }
      p.peakKiB = median(peaks);
      p.strippedBytes = strippedSize(strip, p.path);
      programs.push_back(std::move(p));
    }
    measureRuns(programs, runs);
  } catch (const std::exception& e) {
    std::cerr << "startup-bench: " << e.what() << '\n';
    return 1;
  }
  printTable(programs, runs, noCount);
  return 0;
}
