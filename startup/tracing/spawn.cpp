/*
 * Starts children in two ways. PreparedSpawn builds its arguments and file actions ahead, so
 * start() has little left but the posix_spawnp call; outputOf and runQuietly then wait for the
 * child. HeldChild forks at once and blocks the child on a pipe: one byte from release() lets it
 * exec, while end of file makes it exit.
 */
#include "spawn.hpp"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace {

const std::array<char*, 1> kEmptyEnv{nullptr};

}  // namespace

// argv_ points into the strings of args_, so args_ must be initialised first.
PreparedSpawn::PreparedSpawn(std::vector<std::string> args, int out, int err)
    : args_(std::move(args)), argv_(cStrings(args_)) {
  posix_spawn_file_actions_init(&actions_);
  posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions_, out, 1);
  posix_spawn_file_actions_adddup2(&actions_, err, 2);
}

PreparedSpawn::~PreparedSpawn() { posix_spawn_file_actions_destroy(&actions_); }

pid_t PreparedSpawn::start() const {
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv_[0], &actions_, nullptr, argv_.data(), kEmptyEnv.data());
  if (rc != 0) {
    // posix_spawnp returns its error, while failSystem reads errno.
    errno = rc;
    failSystem("cannot start " + args_[0]);
  }
  return pid;
}

void requireSuccess(int status, const std::string& what) {
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(what + " did not exit 0");
  }
}

std::string outputOf(const std::vector<std::string>& args) {
  Pipe out = makePipe();
  pid_t pid = 0;
  {
    const Fd devNull = openFile("/dev/null", O_RDWR);
    pid = PreparedSpawn(args, out.write.get(), devNull.get()).start();
    // This copy of the write end must close, or readAll would never see the end. Reading comes
    // before waiting, because a child blocked on a full pipe could not exit.
    out.write.reset();
  }
  std::string text = readAll(out.read.get());
  requireSuccess(waitFor(pid), args.at(0));
  return text;
}

void runQuietly(const std::vector<std::string>& args) {
  const Fd devNull = openFile("/dev/null", O_RDWR);
  requireSuccess(waitFor(PreparedSpawn(args, devNull.get(), devNull.get()).start()), args.at(0));
}

HeldChild::HeldChild(std::string path, bool traced) : path_(std::move(path)) {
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
    // Otherwise the child's own copy would keep the pipe open, and its read would never end if the
    // parent let go.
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

HeldChild::~HeldChild() {
  if (go_.get() >= 0) {  // never released: it exits without running
    go_.reset();
    ::waitpid(pid_, nullptr, 0);
  }
}

void HeldChild::release() {
  const char byte = 1;
  if (::write(go_.get(), &byte, 1) != 1) {
    failSystem("write");
  }
  go_.reset();
}

void openStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // open takes the lowest free number, so going upwards makes that `fd`: with 0 and 2 closed,
    // the calls give 0, then 2.
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && ::open("/dev/null", O_RDWR) != fd) {
      failSystem("open /dev/null as descriptor " + std::to_string(fd));
    }
  }
}
