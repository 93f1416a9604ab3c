#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/scoped_fd.h"

namespace tavrel {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kCtrlZ = 26;

int OpenOrThrow(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw IoError::FromErrno(errno);
  return fd;
}

}  // namespace

TextWriter::TextWriter(const std::string& path, Create create)
    : fd_(OpenOrThrow(path, create == Create::kNew ? O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW
                                                   : O_WRONLY | O_CREAT | O_TRUNC)) {
  buffer_.reserve(kBufferSize);
}

void TextWriter::WriteLine(std::string_view line) {
  buffer_.append(line);
  buffer_.append("\r\n");
  if (buffer_.size() >= kBufferSize) Flush();
}

void TextWriter::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_.get(), buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError::FromErrno(errno);
    if (n == 0) throw IoError::FromErrno(ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void TextWriter::Close() {
  if (!fd_.valid()) return;
  Flush();
  if (fd_.Reset() != 0 && errno != EINTR) throw IoError::FromErrno(errno);
}

TextReader::TextReader(const std::string& path) {
  // Non-blocking, so that a named pipe in a folder cannot hold the open up.
  ScopedFd owner(OpenOrThrow(path, O_RDONLY | O_NONBLOCK));
  struct stat st;
  if (::fstat(owner.get(), &st) != 0) throw IoError::FromErrno(errno);
  // Only plain files are text files: a folder, pipe or device is refused as access denied.
  if (!S_ISREG(st.st_mode)) throw IoError(kAccessDenied);
  ::fcntl(owner.get(), F_SETFL, ::fcntl(owner.get(), F_GETFL) & ~O_NONBLOCK);
  fd_ = std::move(owner);
}

bool TextReader::Fill() {
  if (end_) return false;
  if (pos_ < buffer_.size()) return true;
  buffer_.resize(kBufferSize);
  ssize_t n;
  do {
    n = ::read(fd_.get(), buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw IoError::FromErrno(errno);
  buffer_.resize(static_cast<std::size_t>(n));
  pos_ = 0;
  if (n == 0) end_ = true;
  return !end_;
}

bool TextReader::ReadLine(std::string& line) {
  line.clear();
  if (!Fill() || buffer_[pos_] == kCtrlZ) {
    end_ = true;
    return false;
  }
  // Whole runs of ordinary bytes are taken at once, so a line of any length reads in linear
  // time.
  for (;;) {
    if (!Fill()) return true;
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + buffer_.size();
    const char* stop = begin;
    while (stop != end && *stop != '\r' && *stop != kCtrlZ) ++stop;
    line.append(begin, stop);
    pos_ += static_cast<std::size_t>(stop - begin);
    if (stop == end) continue;
    if (*stop == kCtrlZ) {
      end_ = true;
      return true;
    }
    ++pos_;  // the CR
    if (Fill() && buffer_[pos_] == '\n') ++pos_;
    return true;
  }
}

}  // namespace tavrel
