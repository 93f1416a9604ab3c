#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/scoped_fd.h"

namespace tavrel {

// A plain file opened read-only and held exclusively: while the owner lives no other
// cooperating opener (one that takes the same lock) can have the file. Its bytes are read into
// memory, not mapped, so that a file another program shrinks or rewrites under us is a reported
// error (kFileChanged) instead of a fault. Closed (and the lock dropped) when the owner goes.
// Move-only; one thread at a time.
class LockedFile {
 public:
  // Opens and locks `path`. When another opener holds the file, waits up to `wait` for it to
  // be let go. Throws IoError when the file is missing, cannot be opened, is not a plain file,
  // is still held after the wait (kFileInUse), or is empty (kFileEmpty).
  static LockedFile Open(const std::string& path,
                         std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // As Open without waiting, but empty instead of throwing.
  static std::optional<LockedFile> TryOpen(const std::string& path);
  // As Open, but the file is not held: no other opener is kept out or waited for. For a reader
  // that must never stand in a conversion's way; a change under it is reported all the same.
  static LockedFile OpenUnlocked(const std::string& path);

  LockedFile(LockedFile&&) noexcept = default;
  LockedFile& operator=(LockedFile&&) noexcept = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  // How long Open waited for another holder to let the file go.
  std::chrono::milliseconds waited() const { return waited_; }

  // Reads the first min(size(), max_bytes) bytes into `buffer`, in bands, and returns how many
  // that is. Throws IoError kFileChanged when the file was shortened, grown or modified since
  // it was opened (the bytes read could be a mix of two versions), and IoError for a failed
  // read. REQUIRES: `buffer` holds min(size(), max_bytes) bytes.
  std::size_t ReadPrefix(std::byte* buffer, std::size_t max_bytes) const;

  // Reads the `count` bytes at `offset` into `buffer`, for a file read a band at a time; the
  // bytes are not checked against changes: call CheckUnchanged once the last band is read.
  // Throws IoError kFileChanged for a file cut short since it was opened, IoError for a failed
  // read. REQUIRES: offset + count <= size().
  void ReadAt(std::uint64_t offset, std::byte* buffer, std::size_t count) const;
  // Throws IoError kFileChanged when the file's size or modification time is no longer what it
  // was when it was opened.
  void CheckUnchanged() const;

 private:
  LockedFile(ScopedFd fd, std::uint64_t size, std::int64_t mtime_ns)
      : fd_(std::move(fd)), size_(size), mtime_ns_(mtime_ns) {}
  // Open's work; `wait` empty: no lock taken.
  static LockedFile OpenFile(const std::string& path,
                             std::optional<std::chrono::milliseconds> wait);

  ScopedFd fd_;
  std::uint64_t size_ = 0;
  std::int64_t mtime_ns_ = 0;
  std::chrono::milliseconds waited_{0};
};

}  // namespace tavrel
