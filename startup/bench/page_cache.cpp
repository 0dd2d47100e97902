#include "page_cache.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "child_process.hpp"

namespace {

// The whole of an open file, mapped read-only, unmapped when it goes.
class Mapping {
 public:
  Mapping(int fd, std::size_t size, const std::string& path)
      : at_(::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0)), size_(size) {
    if (at_ == MAP_FAILED) {
      failSystem("mmap " + path);
    }
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  Mapping(Mapping&&) = delete;
  Mapping& operator=(Mapping&&) = delete;
  ~Mapping() { ::munmap(at_, size_); }

  [[nodiscard]] void* get() const { return at_; }
  [[nodiscard]] std::span<const char> bytes() const {
    return {static_cast<const char*>(at_), size_};
  }

 private:
  void* at_;
  std::size_t size_;
};

std::size_t fileSize(const Fd& file, const std::string& path) {
  struct stat info = {};
  if (::fstat(file.get(), &info) != 0) {
    failSystem("stat " + path);
  }
  return static_cast<std::size_t>(info.st_size);
}

std::size_t pageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

// Which pages of the mapping the page cache holds, as mincore says.
std::vector<bool> cachedPages(const Mapping& map, std::size_t size) {
  const std::size_t page = pageSize();
  std::vector<unsigned char> flags((size + page - 1) / page);
  if (::mincore(map.get(), size, flags.data()) != 0) {
    failSystem("mincore");
  }
  std::vector<bool> cached(flags.size());
  std::transform(flags.begin(), flags.end(), cached.begin(), [](unsigned char f) {
    return (f & 1U) != 0;
  });
  return cached;
}

// The 64-bit word at index `i` of a /proc table, if it can be read.
std::optional<std::uint64_t> wordAt(const Fd& table, std::uint64_t i) {
  std::uint64_t word = 0;
  const auto at = static_cast<off_t>(i * sizeof word);
  if (::pread(table.get(), &word, sizeof word, at) != static_cast<ssize_t>(sizeof word)) {
    return std::nullopt;
  }
  return word;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): each is named at the call
std::string copyInto(const std::string& dir, const std::string& label, const std::string& from,
                     long long padTo) {
  std::string bytes = readFile(from);
  if (padTo > static_cast<long long>(bytes.size())) {
    bytes.resize(static_cast<std::size_t>(padTo), '\0');
  }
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

// Only clean pages can go, which is why the copies were synced.
void evict(const std::string& path) {
  const Fd file = openFile(path, O_RDONLY);
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
}

std::size_t residentPages(const std::string& path) {
  const Fd file = openFile(path, O_RDONLY);
  const std::size_t size = fileSize(file, path);
  if (size == 0) {
    return 0;
  }
  const Mapping map(file.get(), size, path);
  const std::vector<bool> cached = cachedPages(map, size);
  return static_cast<std::size_t>(std::count(cached.begin(), cached.end(), true));
}

bool evictForColdRun(const std::string& path, bool evictable) {
  evict(path);
  if (residentPages(path) == 0) {
    return true;
  }
  if (evictable) {
    throw std::runtime_error("the cold run of " + path + " found it cached");
  }
  return false;
}

bool keepsEveryPage(const std::string& dir) {
  struct statfs info = {};
  if (::statfs(dir.c_str(), &info) != 0) {
    failSystem("statfs " + dir);
  }
  return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

// A cached page, once mapped here, shows its frame in this process's
// pagemap, and the frame's flags say whether it is part of a compound page:
// a large folio. Mapping it reads nothing from the disk, and MADV_RANDOM
// keeps the fault from reading ahead.
CacheState cacheState(const std::string& path) {
  const Fd file = openFile(path, O_RDONLY);
  const std::size_t size = fileSize(file, path);
  CacheState state;
  if (size == 0) {
    return state;
  }
  const Mapping map(file.get(), size, path);
  const std::vector<bool> cached = cachedPages(map, size);
  state.pages = cached.size();
  ::madvise(map.get(), size, MADV_RANDOM);
  const Fd pagemap(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
  const Fd frameFlags(::open("/proc/kpageflags", O_RDONLY | O_CLOEXEC));
  state.proven = pagemap.get() >= 0 && frameFlags.get() >= 0;
  constexpr std::uint64_t kPresent = std::uint64_t{1} << 63;
  constexpr std::uint64_t kFrame = (std::uint64_t{1} << 55) - 1;
  constexpr std::uint64_t kCompound = (std::uint64_t{1} << 15) | (std::uint64_t{1} << 16);
  const std::size_t page = pageSize();
  const std::span<const char> bytes = map.bytes();
  for (std::size_t i = 0; i < cached.size(); ++i) {
    if (!cached[i]) {
      continue;
    }
    ++state.resident;
    if (!state.proven) {
      continue;
    }
    const volatile char* const first = &bytes[i * page];
    static_cast<void>(*first);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the address is the key
    const auto virtualPage = reinterpret_cast<std::uintptr_t>(first) / page;
    const std::optional<std::uint64_t> entry = wordAt(pagemap, virtualPage);
    // Without CAP_SYS_ADMIN the frame reads as 0.
    if (!entry || (*entry & kPresent) == 0 || (*entry & kFrame) == 0) {
      state.proven = false;
      continue;
    }
    const std::optional<std::uint64_t> flags = wordAt(frameFlags, *entry & kFrame);
    if (!flags) {
      state.proven = false;
    } else if ((*flags & kCompound) != 0) {
      ++state.large;
    }
  }
  return state;
}

std::string describe(const CacheState& state) {
  std::string text =
      std::to_string(state.resident) + " of " + std::to_string(state.pages) + " pages cached, ";
  if (!state.proven) {
    return text + "page sizes not proven (no /proc/kpageflags)";
  }
  const std::string base = std::to_string(pageSize() / 1024) + " KiB";
  return text + (state.large == 0 ? "all in " + base + " pages"
                                  : std::to_string(state.large) + " in large folios");
}
