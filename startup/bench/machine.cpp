/*
 * Collects facts about the host as ready-to-print text from /proc, /sys, uname and git. Lookups
 * through firstLine and cpuField give an empty string for a file or field that isn't there, and
 * their callers turn that into a fallback or words such as "unknown CPU". A failed stat of the
 * given directory goes to failSystem instead. The load is sampled after the other lookups, and
 * callers can sample it again through loadAverage.
 */
#include "machine.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "child_process.hpp"
#include "spawn.hpp"

namespace {

std::string firstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The value of the first line of /proc/cpuinfo that starts with `key`.
std::string cpuField(std::string_view key) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.starts_with(key) && line.find(':') != std::string::npos) {
      // The value starts two past the colon, behind the space. For a field with nothing after its
      // colon that start lies past the end, where substr would throw, so it is held to the line's
      // size and gives an empty string.
      return line.substr(std::min(line.size(), line.find(':') + 2));
    }
  }
  return {};
}

// The highest x86-64 level whose every feature the CPU's flags name.
std::string levelOf(const std::string& flags) {
  if (flags.empty()) {
    return "unknown level";
  }
  std::istringstream words(flags);
  const std::set<std::string> has{std::istream_iterator<std::string>(words),
                                  std::istream_iterator<std::string>()};
  const auto all = [&](std::initializer_list<std::string_view> needed) {
    return std::all_of(needed.begin(), needed.end(), [&](std::string_view f) {
      return has.contains(std::string(f));
    });
  };
  if (!all({"cx16", "lahf_lm", "popcnt", "sse4_1", "sse4_2", "ssse3"})) {
    return "x86-64-v1";
  }
  // Levels build on each other, so the first failed check settles the answer: a CPU with avx512f
  // but no movbe stops here at v2.
  if (!all({"avx", "avx2", "bmi1", "bmi2", "f16c", "fma", "abm", "movbe", "xsave"})) {
    return "x86-64-v2";
  }
  if (!all({"avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"})) {
    return "x86-64-v3";
  }
  return "x86-64-v4";
}

// read_ahead_kb of the block device that holds `dir`: the queue is the whole
// disk's, one level up from a partition.
std::string readAheadOf(const std::string& dir) {
  struct stat info = {};
  if (::stat(dir.c_str(), &info) != 0) {
    failSystem("stat " + dir);
  }
  const std::string device =
      std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  const std::string base = "/sys/dev/block/" + device;
  // The sysfs entry is a symlink and ".." is taken from where it leads: if 8:1 is sda1, the first
  // path is missing and the second reaches sda/queue.
  for (const char* queue : {"/queue/read_ahead_kb", "/../queue/read_ahead_kb"}) {
    std::string kib = firstLine(base + queue);
    if (!kib.empty()) {
      kib += " KiB (device ";
      kib += device;
      return kib + ")";
    }
  }
  return "none: device " + device + " is no block device";
}

}  // namespace

Machine describeMachine(const std::string& dir) {
  Machine m;
  m.cpu = cpuField("model name");
  if (m.cpu.empty()) {
    m.cpu = "unknown CPU";
  }
  m.level = levelOf(cpuField("flags"));
  m.cpus = std::thread::hardware_concurrency();
  utsname host{};
  if (::uname(&host) == 0) {
    m.kernel = std::string(std::data(host.sysname)) + " " + std::data(host.release);
  }
  m.readAhead = readAheadOf(dir);
  const std::string thp = firstLine("/sys/kernel/mm/transparent_hugepage/enabled");
  m.pages = std::to_string(::sysconf(_SC_PAGESIZE) / 1024);
  m.pages += " KiB base pages, transparent huge pages ";
  m.pages += thp.empty() ? "unknown" : thp;
  m.loadBefore = loadAverage();
  return m;
}

double loadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  // Stays -1 if the file can't be opened, since extraction from a failed stream leaves the
  // variable alone.
  double load = -1;
  loadavg >> load;
  return load;
}

std::string commitOf(const std::string& sourceDir) {
  try {
    // Git refuses a repository owned by another user unless safe.directory names it.
    std::string text = outputOf({"git", "-c", "safe.directory=" + sourceDir, "-C", sourceDir,
                                 "describe", "--always", "--dirty"});
    while (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    return text.empty() ? "unknown" : text;
  } catch (const std::exception& e) {
    return std::string("unknown: ") + e.what();
  }
}
