#include "platform/thread.h"

#include <sched.h>

#include <algorithm>

namespace tavrel {

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

Thread::~Thread() { Join(); }

void Thread::Start() {
  thread_ = std::thread([this] {
    Execute();
    finished_.store(true);
  });
}

void Thread::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace tavrel
