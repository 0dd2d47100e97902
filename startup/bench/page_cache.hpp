// Putting a program's file in a known page-cache state, and showing which.
// How a file came into the page cache decides the size of its cached pages:
// a file written by a copy sits in large folios, one read back by running it
// in base pages, and that alone moves a run's wall time by several per cent.
#pragma once

#include <cstddef>
#include <string>

// How much of a program's file the page cache holds, and in which pages.
struct CacheState {
  std::size_t pages = 0;     // the file's, in base pages
  std::size_t resident = 0;  // of those, in the page cache
  std::size_t large = 0;     // of the resident ones, those in a large folio
  bool proven = false;       // the page sizes were read from /proc/kpageflags
};

// Copies `from` to `dir`/`label` in one write, with zero bytes added up to
// `padTo` bytes in all, and writes it back to the disk, so that its clean
// pages can be evicted; returns the copy's path.
std::string copyInto(const std::string& dir, const std::string& label, const std::string& from,
                     long long padTo = 0);

// Asks the kernel to drop the file's cached pages; residentPages says
// whether it did.
void evict(const std::string& path);

// How many of the file's pages the page cache holds, as mincore sees them.
std::size_t residentPages(const std::string& path);

// Evicts a program's file at `path` before a cold run, and has mincore, not
// the eviction, say whether its pages went, so that a run that found its file
// cached cannot pass for a cold one: true where none is cached, false where
// the file system keeps every page (no cold times for it), and an error where
// a page of a file that is `evictable` stayed.
bool evictForColdRun(const std::string& path, bool evictable);

// Whether the file system of `dir` keeps every page in memory (tmpfs,
// ramfs), so that no file on it can be evicted.
bool keepsEveryPage(const std::string& dir);

// Which of the file's pages are cached, and, where /proc/kpageflags can be
// read (as root), how many of those lie in large folios. Reads no page that
// is not cached already.
CacheState cacheState(const std::string& path);

// "43 of 343 pages cached, all base pages" and the like.
std::string describe(const CacheState& state);
