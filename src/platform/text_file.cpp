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

TextWriter::TextWriter(const std::string& path)
    : fd_(OpenOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC)) {
  buffer_.reserve(kBufferSize);
}

TextWriter::~TextWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void TextWriter::WriteLine(std::string_view line) {
  buffer_.append(line);
  buffer_.append("\r\n");
  if (buffer_.size() >= kBufferSize) Flush();
}

void TextWriter::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError::FromErrno(errno);
    if (n == 0) throw IoError::FromErrno(ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw IoError::FromErrno(errno);
}

TextReader::TextReader(const std::string& path) {
  // Non-blocking, so that a named pipe in a folder cannot hold the open up.
  ScopedFd owner(OpenOrThrow(path, O_RDONLY | O_NONBLOCK));
  struct stat st;
  if (::fstat(owner.get(), &st) != 0) throw IoError::FromErrno(errno);
  // Only plain files are text files: a folder, pipe or device is refused as access denied.
  if (!S_ISREG(st.st_mode)) throw IoError(kAccessDenied);
  ::fcntl(owner.get(), F_SETFL, ::fcntl(owner.get(), F_GETFL) & ~O_NONBLOCK);
  fd_ = owner.Release();
}

TextReader::~TextReader() {
  if (fd_ >= 0) ::close(fd_);
}

int TextReader::Peek() {
  if (end_) return -1;
  if (pos_ == buffer_.size()) {
    buffer_.resize(kBufferSize);
    ssize_t n;
    do {
      n = ::read(fd_, buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw IoError::FromErrno(errno);
    buffer_.resize(static_cast<std::size_t>(n));
    pos_ = 0;
    if (n == 0) {
      end_ = true;
      return -1;
    }
  }
  const int c = static_cast<unsigned char>(buffer_[pos_]);
  if (c == kCtrlZ) {
    end_ = true;
    return -1;
  }
  return c;
}

int TextReader::Next() {
  const int c = Peek();
  if (c >= 0) ++pos_;
  return c;
}

bool TextReader::ReadLine(std::string& line) {
  line.clear();
  if (Peek() < 0) return false;
  for (int c = Next(); c >= 0; c = Next()) {
    if (c == '\r') {
      if (Peek() == '\n') Next();
      break;
    }
    line += static_cast<char>(c);
  }
  return true;
}

}  // namespace tavrel
