#pragma once

#include <unistd.h>

#include <utility>

namespace tavrel {

// Owns a file descriptor until it is handed on: closes it on every way out of a scope that has
// not released it. Platform-internal.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace tavrel
