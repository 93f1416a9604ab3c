#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/scoped_fd.h"
#include "platform/text_file.h"

namespace tavrel {

// Writes a binary file straight through, unbuffered (callers write large blocks). Failures
// are kept, not thrown: once a step fails the writer refuses the rest and `error()` holds the
// system's code of the first failure (0 when the failure was not the system's). Closed when
// the owner goes; Close() tells whether everything reached the file. One thread at a time.
class BinaryWriter {
 public:
  // As for text files: kReplace empties an existing file, kNew refuses any existing name.
  using Create = TextWriter::Create;
  BinaryWriter(const std::string& path, Create create);
  // Writes to the existing pipe or character device (a terminal, /dev/null) at `path` as it
  // is: nothing is created or emptied, and a link there is not followed.
  static std::unique_ptr<BinaryWriter> OpenStream(const std::string& path);
  // Writes to a duplicate of the open descriptor `fd` (standard output), which stays open.
  static std::unique_ptr<BinaryWriter> Duplicate(int fd);
  BinaryWriter(const BinaryWriter&) = delete;
  BinaryWriter& operator=(const BinaryWriter&) = delete;

  void Write(const void* data, std::size_t size);
  // Marks the write failed for a reason of the caller's (`code` 0 when not the system's).
  void Fail(int code);
  // Closes the file: true when every write and the close succeeded.
  bool Close();

  bool ok() const { return ok_; }
  int error() const { return error_; }

 private:
  // Owns `fd`; `open_error` is the system's code when it is not valid.
  BinaryWriter(ScopedFd fd, int open_error);

  ScopedFd fd_;
  bool ok_ = true;
  int error_ = 0;
};

}  // namespace tavrel
