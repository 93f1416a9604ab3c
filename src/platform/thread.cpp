#include "platform/thread.h"

#include <sys/stat.h>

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

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace tavrel
