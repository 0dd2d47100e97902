// Compares what it costs to start four programs that print the same report:
// pointer-demo, the same report in C with printf, the same iostream code
// linked the textbook way, and a floor that only makes the two writes.
//
// Each program runs with an empty environment, since the C library's start-up
// work grows with the environment's size. The benchmark reports; it judges
// nothing and fails only when it cannot measure.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view kReport =
    "Double Value before : 1.5\n"
    "Double Value after : 1.5\n";

struct Program {
  const char* name;
  std::string path;
  long long instructions = 0;
  long peakKiB = 0;
  double wallMicros = 0;
};

[[noreturn]] void failSystem(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

const std::array<char*, 1> kEmptyEnv{nullptr};

std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers(strings.size() + 1, nullptr);
  std::transform(strings.begin(), strings.end(), pointers.begin(),
                 [](std::string& s) { return s.data(); });
  return pointers;
}

// Starts args[0] (looked up on the PATH) with an empty environment and the
// given descriptors as stdout and stderr.
pid_t spawn(std::vector<std::string> args, int out, int err) {
  const std::vector<char*> argv = cStrings(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), kEmptyEnv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    failSystem("cannot start " + args[0]);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      failSystem("waitpid");
    }
  }
  return status;
}

// Runs a command to its end and returns what it wrote to the chosen stream
// (1 or 2); the other one goes to /dev/null.
std::string capture(const std::vector<std::string>& args, int stream) {
  std::array<int, 2> pipeEnds{};
  if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
    failSystem("pipe2");
  }
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid =
      spawn(args, stream == 1 ? pipeEnds[1] : devNull, stream == 2 ? pipeEnds[1] : devNull);
  ::close(pipeEnds[1]);
  ::close(devNull);
  std::string text;
  std::array<char, 4096> buffer{};
  ssize_t n = 0;
  while ((n = ::read(pipeEnds[0], buffer.data(), buffer.size())) != 0) {
    if (n > 0) {
      text.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      failSystem("read");
    }
  }
  ::close(pipeEnds[0]);
  const int status = waitFor(pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " failed: " + text);
  }
  return text;
}

long long countInstructions(const Program& p) {
  const std::string log =
      capture({"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", p.path}, 2);
  constexpr std::string_view kTotal = "Collected : ";
  const std::size_t at = log.find(kTotal);
  if (at == std::string::npos) {
    throw std::runtime_error("no instruction count from callgrind for " + p.path + ":\n" + log);
  }
  return std::stoll(log.substr(at + kTotal.size()));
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
long peakResidentKiB(const Program& p) {
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  std::vector<std::string> args{p.path};
  const std::vector<char*> argv = cStrings(args);
  const pid_t pid = ::fork();
  if (pid < 0) {
    failSystem("fork");
  }
  if (pid == 0) {
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execve(argv[0], argv.data(), kEmptyEnv.data());
    ::_exit(127);
  }
  ::close(devNull);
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
    throw std::runtime_error("could not trace " + p.path + " to its exit");
  }
  return peak;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Runs every program once per round, so that a change in the machine's load
// during the measurement falls on all of them alike.
void measureWallTime(std::span<Program> programs, int runs) {
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<std::vector<double>> samples(programs.size());
  for (std::vector<double>& s : samples) {
    s.reserve(static_cast<std::size_t>(runs));
  }
  constexpr int kWarmUp = 5;
  for (int round = -kWarmUp; round < runs; ++round) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      const int status = waitFor(spawn({programs[i].path}, devNull, devNull));
      const auto end = std::chrono::steady_clock::now();
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(programs[i].path + " did not exit 0");
      }
      if (round >= 0) {
        samples[i].push_back(std::chrono::duration<double, std::micro>(end - start).count());
      }
    }
  }
  ::close(devNull);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    programs[i].wallMicros = median(samples[i]);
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

void printTable(std::span<const Program> programs, int runs) {
  const Program& self = programs[0];
  std::printf("Start-up cost, %s, %s\n", today().c_str(), machine().c_str());
  std::printf(
      "instructions: callgrind, one run; peak RSS: the process's own high-water mark at exit;\n"
      "wall: median of %d runs; x: the program's figure over pointer-demo's\n\n",
      runs);
  std::printf("| %-28s | %12s | %6s | %12s | %6s | %12s | %6s |\n", "program", "instructions", "x",
              "peak RSS KiB", "x", "wall us", "x");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(30, '-').c_str(),
              std::string(14, '-').c_str(), std::string(8, '-').c_str(),
              std::string(14, '-').c_str(), std::string(8, '-').c_str(),
              std::string(14, '-').c_str(), std::string(8, '-').c_str());
  for (const Program& p : programs) {
    std::printf("| %-28s | %12lld | %6.2f | %12ld | %6.2f | %12.1f | %6.2f |\n", p.name,
                p.instructions,
                static_cast<double>(p.instructions) / static_cast<double>(self.instructions),
                p.peakKiB, static_cast<double>(p.peakKiB) / static_cast<double>(self.peakKiB),
                p.wallMicros, p.wallMicros / self.wallMicros);
  }
  const Program& printfC = programs[1];
  const Program& textbook = programs[2];
  const Program& floor = programs[3];
  std::printf("\npointer-demo against the targets:\n");
  std::printf("  instructions / C printf's      %6.2f  (target <= 0.90)\n",
              static_cast<double>(self.instructions) / static_cast<double>(printfC.instructions));
  std::printf("  textbook C++'s / instructions  %6.1f  (target >= 15)\n",
              static_cast<double>(textbook.instructions) / static_cast<double>(self.instructions));
  std::printf("  peak RSS / C printf's          %6.2f  (target <= 1.00)\n",
              static_cast<double>(self.peakKiB) / static_cast<double>(printfC.peakKiB));
  std::printf("  wall median / the floor's      %6.2f  (target <= 1.20)\n",
              self.wallMicros / floor.wallMicros);
}

int usage() {
  std::cerr << "usage: startup-bench [--runs N] POINTER_DEMO C_PRINTF TEXTBOOK_CXX FLOOR\n";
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
  if (runs < 1 || args.size() - first != 4) {
    return usage();
  }
  std::array<Program, 4> programs{Program{"pointer-demo (static PIE)", args[first]},
                                  Program{"C printf (dynamic PIE)", args[first + 1]},
                                  Program{"textbook C++ (dynamic)", args[first + 2]},
                                  Program{"floor (two raw writes)", args[first + 3]}};
  try {
    for (Program& p : programs) {
      if (capture({p.path}, 1) != kReport) {
        std::cerr << "startup-bench: " << p.path << " does not print the report\n";
        return 1;
      }
      p.instructions = countInstructions(p);
      constexpr int kMemoryRuns = 5;
      std::vector<double> peaks;
      peaks.reserve(kMemoryRuns);
      for (int i = 0; i < kMemoryRuns; ++i) {
        peaks.push_back(static_cast<double>(peakResidentKiB(p)));
      }
      p.peakKiB = static_cast<long>(median(peaks));
    }
    measureWallTime(programs, runs);
  } catch (const std::exception& e) {
    std::cerr << "startup-bench: " << e.what() << '\n';
    return 1;
  }
  printTable(programs, runs);
  return 0;
}
