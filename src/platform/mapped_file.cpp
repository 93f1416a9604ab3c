#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/errors.h"
#include "platform/scoped_fd.h"

namespace tavrel {

MappedFile MappedFile::Open(const std::string& path, std::size_t max_bytes) {
  // Non-blocking, so that a named pipe cannot hold the open up; only plain files map.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw IoError::FromErrno(errno);
  ScopedFd owner(fd);
  // The lock stands for "opened without sharing": another holder makes the open fail.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw IoError(kInUseCode, "The file is in use by another program");
    throw IoError::FromErrno(errno);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) throw IoError::FromErrno(errno);
  if (!S_ISREG(st.st_mode)) throw IoError(kAccessDenied);
  if (st.st_size <= 0) throw IoError(kEmptyCode, "The file is empty");
  const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes);
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) throw IoError::FromErrno(errno);
  return MappedFile(owner.Release(), static_cast<const std::byte*>(p), size);
}

std::optional<MappedFile> MappedFile::OpenExclusive(const std::string& path,
                                                    std::size_t max_bytes) {
  if (max_bytes == 0) return std::nullopt;
  try {
    return Open(path, max_bytes);
  } catch (const IoError&) {
    return std::nullopt;
  }
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<std::byte*>(data_), size_);
  if (fd_ >= 0) ::close(fd_);  // also drops the lock
}

}  // namespace tavrel
