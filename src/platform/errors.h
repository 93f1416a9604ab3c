#pragma once

#include <stdexcept>
#include <string>

namespace tavrel {

// The platform's input/output codes that have a text of their own.
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFilename = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kReadBeyondEnd = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kInvalidNumericInput = 106;
// Codes of our own, for failures that have no system code: a file another opener holds, an
// empty file, and a file that changed while it was read.
inline constexpr int kFileInUse = 32;
inline constexpr int kFileEmpty = kReadBeyondEnd;
inline constexpr int kFileChanged = 1001;

// An input/output failure: the platform's error code and the message the user sees for it
// ("File not found", "File access denied", ..., or "I/O error N" for any other code).
class IoError : public std::runtime_error {
 public:
  // Known codes (2 file not found, 3 invalid filename, 4 too many open files, 5 access denied,
  // 100 read beyond end of file, 101 disk full, 106 invalid numeric input) take their text.
  explicit IoError(int code);
  IoError(int code, const std::string& message);

  // Turns a C library errno value into the platform's code and message.
  static IoError FromErrno(int err);

  int code() const { return code_; }
  // The C library's errno value it came from, or 0.
  int system_code() const { return system_code_; }

 private:
  static IoError FromErrnoCode(int err);

  int code_;
  int system_code_ = 0;
};

// A text that does not convert to a number.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An allocation that the program cannot go on without failed.
class OutOfMemoryError : public std::runtime_error {
 public:
  OutOfMemoryError() : std::runtime_error("Out of memory") {}
};

// The message text of a platform input/output code.
std::string MessageForIoCode(int code);

}  // namespace tavrel
