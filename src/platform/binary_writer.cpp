/*
 * Opens or duplicates a descriptor and pushes blocks to it, recording failures instead of
 * throwing. Whichever way a writer is made, it starts with a valid descriptor or a recorded error,
 * so Write may be called unchecked and the outcome asked once, from Close.
 */
#include "platform/binary_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tavrel {

BinaryWriter::BinaryWriter(const std::string& path, Create create) {
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | (create == Create::kNew ? O_EXCL | O_NOFOLLOW : O_TRUNC);
  fd_ = ScopedFd(::open(path.c_str(), flags, 0666));
  if (!fd_.valid()) Fail(errno);
}

BinaryWriter::BinaryWriter(ScopedFd fd, int open_error) : fd_(std::move(fd)) {
  if (!fd_.valid()) Fail(open_error);
}

std::unique_ptr<BinaryWriter> BinaryWriter::OpenStream(const std::string& path) {
  ScopedFd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  const int error = fd.valid() ? 0 : errno;  // before the allocation can change it
  return std::unique_ptr<BinaryWriter>(new BinaryWriter(std::move(fd), error));
}

std::unique_ptr<BinaryWriter> BinaryWriter::Duplicate(int fd) {
  ScopedFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  const int error = copy.valid() ? 0 : errno;
  return std::unique_ptr<BinaryWriter>(new BinaryWriter(std::move(copy), error));
}

void BinaryWriter::Fail(int code) {
  // Later failures do not replace the code of the first.
  if (ok_) error_ = code;
  ok_ = false;
}

void BinaryWriter::Write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (ok_ && size > 0) {
    const ssize_t n = ::write(fd_.get(), bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno; it counts as a full disk, which also ends the
      // loop.
      Fail(n < 0 ? errno : ENOSPC);
      return;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

bool BinaryWriter::Close() {
  // False too for a second Close, whatever the first returned.
  if (!fd_.valid()) return false;
  if (fd_.Reset() != 0) Fail(errno);
  return ok_;
}

}  // namespace tavrel
