#include "platform/thread.h"

namespace tavrel {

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
