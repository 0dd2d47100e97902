// Starting a program as a child with an empty environment and chosen
// standard streams: at once (posix_spawn, prepared before a clock starts), or
// held after the fork until the parent has attached what it measures with.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "child_process.hpp"

// Everything posix_spawn needs, made before the clock starts: stdin on
// /dev/null, stdout and stderr on `out` and `err`.
class PreparedSpawn {
 public:
  PreparedSpawn(std::vector<std::string> args, int out, int err);
  PreparedSpawn(const PreparedSpawn&) = delete;
  PreparedSpawn& operator=(const PreparedSpawn&) = delete;
  PreparedSpawn(PreparedSpawn&&) = delete;
  PreparedSpawn& operator=(PreparedSpawn&&) = delete;
  ~PreparedSpawn();

  // Starts args[0], looked up on the PATH, with an empty environment.
  [[nodiscard]] pid_t start() const;

 private:
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  posix_spawn_file_actions_t actions_{};
};

// Throws unless `status` is an exit with status 0.
void requireSuccess(int status, const std::string& what);

// Runs `args` to its end, stderr on /dev/null, and returns what it wrote to
// stdout; throws unless it exits 0.
std::string outputOf(const std::vector<std::string>& args);

// Runs `args` to its end with every stream on /dev/null; throws unless it
// exits 0.
void runQuietly(const std::vector<std::string>& args);

// A forked child that waits for the parent's word before it execs the
// program at `path`, so that the parent can attach counters to it first. It
// runs with an empty environment and /dev/null for its standard streams, and
// asks to be traced when `traced`.
class HeldChild {
 public:
  HeldChild(std::string path, bool traced);
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;
  HeldChild(HeldChild&&) = delete;
  HeldChild& operator=(HeldChild&&) = delete;
  ~HeldChild();

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::string& path() const { return path_; }

  // Lets it exec; the caller waits for it from then on.
  void release();

 private:
  std::string path_;
  pid_t pid_ = -1;
  Fd go_;
};

// A descriptor opened while stdin, stdout or stderr is closed would take its
// number, and a child's redirection onto that number would then replace it:
// each closed one is opened on /dev/null first.
void openStandardStreams();
