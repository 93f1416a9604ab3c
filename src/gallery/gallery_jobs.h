#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace tavrel {

// Runs `work` over 0 .. count - 1 on `jobs` threads (this one among them); once `stop` (when
// given) says so, no further item starts. Returns false when it stopped before the last.
inline bool ForEachOnJobs(std::size_t count, int jobs, const std::function<bool()>& stop,
                          const std::function<void(std::size_t)>& work) {
  if (count == 0) return true;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  const auto run = [&] {
    for (std::size_t i; !stopped.load() && (i = next++) < count;) {
      if (stop && stop()) {
        stopped.store(true);
        break;
      }
      work(i);
    }
  };
  {
    std::vector<std::jthread> threads;
    const std::size_t helpers = std::min<std::size_t>(count, std::size_t(std::max(jobs, 1))) - 1;
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(run);
    run();
  }
  return !stopped.load();
}

}  // namespace tavrel
