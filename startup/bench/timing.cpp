/*
 * Times each program over shuffled rounds and keeps the other work off the clock: the spawns are
 * prepared once up front, eviction comes before the first clock reading, and the exit status is
 * checked after the second. The results stand in the order of `programs`, whatever order they ran
 * in.
 */
#include "timing.hpp"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>

#include "child_process.hpp"
#include "page_cache.hpp"
#include "spawn.hpp"

std::vector<std::vector<double>> timeRounds(std::span<const Program> programs, int rounds,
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
  std::iota(order.begin(), order.end(), std::size_t{0});
  constexpr int kWarmUp = 5;
  // Warm timing starts at round -5: those rounds run and are checked but not recorded, so 10
  // rounds mean 15 runs of each program.
  for (int round = cold ? 0 : -kWarmUp; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (const std::size_t i : order) {
      if (cold && !evictForColdRun(programs[i].path, programs[i].evictable)) {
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
  for (std::size_t i = 0; i < programs.size(); ++i) {
    // One failed eviction voids all of a program's times, which would otherwise mix cached and
    // uncached runs; its list stays, empty, so that the indices still match.
    if (!evicted[i]) {
      micros[i].clear();
    }
  }
  return micros;
}
