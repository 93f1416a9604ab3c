#pragma once

#include <functional>
#include <string>

#include "platform/scoped_fd.h"

namespace tavrel {

// A folder held exclusively by this process against other cooperating holders (the same lock,
// flock on the folder itself): for work that reads what a folder holds and then writes it, which
// two runs must not do at once. Its files are not locked: others may still read and write them.
// Let go when the owner goes. Move-only; one thread at a time.
class FolderLock {
 public:
  // Takes the lock of `folder`, waiting while another process holds it, as long as it does,
  // unless `stop` (when given; asked every few tens of milliseconds) says to give up: then the
  // lock is not held (held() is false). Where the folder cannot be opened or its file system
  // keeps no such locks, nothing is held either and nothing waits: the caller goes on as it
  // would alone.
  FolderLock(const std::string& folder, const std::function<bool()>& stop);

  FolderLock(FolderLock&&) noexcept = default;
  FolderLock& operator=(FolderLock&&) noexcept = default;

  // Whether the lock is held.
  bool held() const { return fd_.valid(); }
  // Whether `stop` ended the wait.
  bool stopped() const { return stopped_; }

 private:
  ScopedFd fd_;
  bool stopped_ = false;
};

}  // namespace tavrel
