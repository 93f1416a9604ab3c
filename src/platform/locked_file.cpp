#include "platform/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace tavrel {

namespace {

// Reads go in bands, so that a file cut short under us is noticed at the next band.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
constexpr auto kLockPoll = std::chrono::milliseconds(20);

std::int64_t ModifiedNs(const struct stat& st) {
  return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

IoError Changed() { return IoError(kFileChanged, "The file changed while it was read"); }

}  // namespace

LockedFile LockedFile::Open(const std::string& path, std::chrono::milliseconds wait) {
  return OpenFile(path, wait);
}

LockedFile LockedFile::OpenUnlocked(const std::string& path) {
  return OpenFile(path, std::nullopt);
}

LockedFile LockedFile::OpenFile(const std::string& path,
                                std::optional<std::chrono::milliseconds> wait) {
  // Non-blocking, so that a named pipe cannot hold the open up; only plain files are read.
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) throw IoError::FromErrno(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw IoError::FromErrno(errno);
  if (!S_ISREG(st.st_mode)) throw IoError(kAccessDenied);

  // The lock stands for "opened without sharing": another holder makes the open fail, or,
  // when the caller allows it, wait until it lets go.
  const auto started = std::chrono::steady_clock::now();
  bool held = false;  // another holder had it: only then was there a wait to tell of
  while (wait) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) throw IoError::FromErrno(errno);
    held = true;
    if (std::chrono::steady_clock::now() - started >= *wait) {
      throw IoError(kFileInUse, "The file is in use by another program");
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  const auto waited = held ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - started)
                           : std::chrono::milliseconds(0);

  // Taken again under the lock: the file may have been replaced while we waited.
  if (::fstat(fd.get(), &st) != 0) throw IoError::FromErrno(errno);
  if (st.st_size <= 0) throw IoError(kFileEmpty, "The file is empty");
  LockedFile file(std::move(fd), static_cast<std::uint64_t>(st.st_size), ModifiedNs(st));
  file.waited_ = waited;
  return file;
}

std::optional<LockedFile> LockedFile::TryOpen(const std::string& path) {
  try {
    return Open(path);
  } catch (const IoError&) {
    return std::nullopt;
  }
}

void LockedFile::CheckUnchanged() const {
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) throw IoError::FromErrno(errno);
  if (static_cast<std::uint64_t>(st.st_size) != size_ || ModifiedNs(st) != mtime_ns_) {
    throw Changed();
  }
}

void LockedFile::ReadAt(std::uint64_t offset, std::byte* buffer, std::size_t count) const {
  std::size_t done = 0;
  while (done < count) {
    const std::size_t band = std::min(kBandBytes, count - done);
    const ssize_t n = ::pread(fd_.get(), buffer + done, band, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError::FromErrno(errno);
    if (n == 0) throw Changed();  // cut short since it was opened
    done += static_cast<std::size_t>(n);
  }
}

std::size_t LockedFile::ReadPrefix(std::byte* buffer, std::size_t max_bytes) const {
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(size_, std::uint64_t{max_bytes}));
  ReadAt(0, buffer, want);
  CheckUnchanged();
  return want;
}

}  // namespace tavrel
