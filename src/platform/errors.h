#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tavrel {

// The program's errors: one small set of kinds, all declared here. Each is thrown where its
// failure is found and caught only where it is told: a grid's status (StatusOfError,
// convert/grid_conversion.h, the one place a grid's errors become what became of it), the
// window's log and error box, tavrel-batch's lines and exit code. Outcomes a caller expects are
// values, not errors: a refused or failed output is a GridOutputs, an unusable header in a
// folder a note of the plan, a report's bad name a text.
//
//  - IoError: a file or the system failed, with the platform's code and its text ("File not
//    found", "Disk full"). Thrown by the platform's owners of files and folders (LockedFile,
//    BinaryWriter, OutputSet, text files), the PNG reader and writers, the outputs' sinks and
//    the films. Caught by WriteGridOutputs (a GridOutputs naming the output), a grid's status
//    (unreadable), the planner (a folder that cannot be read), the report, the gallery, the
//    films and the window.
//  - ConvertError: a text is not the number wanted (a header's value, an ascii grid's sample,
//    a Format that does not match its arguments). Thrown by the strict numbers, the header and
//    ascii readers. Caught by the header scan (made a HeaderError) and a grid's status
//    (unreadable).
//  - OutOfMemoryError, and std::bad_alloc: an allocation the work cannot go on without. Thrown
//    by a grid's, a picture's and a value file's memory. Caught by a grid's status (failed,
//    "Out of memory") and the window.
//  - HeaderError: a header that stops Step 1, its name and why. Thrown by FoldHeaders. Caught by
//    the window's Step 1 (its error box) and the planner (the folder is not converted).
//  - ColorFileError: a colour file that cannot be used. Thrown by ColorFile::Read. Caught by the
//    planner (exit 2 before any work).
//  - RangeError: a range too wide for a colour table or its file, or one a stretch cannot take.
//    Thrown by CheckColorRange, the colour table, the stretches and the real scales. Caught by
//    the planner (a given range: exit 2; a folder's: the folder fails) and a grid's status
//    (failed).
//  - GridRefusedError: a grid not converted at all (far shorter than its header, of a sample
//    type no reader decodes, in the window a picture too large). Thrown by the conversion's road
//    (convert/grid_refusal.h). Caught by a grid's status (refused), which the window's worker
//    tells in its log and error box.
//  - StopRequested: a stop was asked for, and nothing of the grid or page in hand is put in
//    place. Thrown by the banded painting and the galleries. Caught by a grid's status
//    (stopped) and WriteGalleries.
//  - UsageError: a command line that cannot be run. Thrown by ParseBatchOptions and
//    CheckRunOptions. Caught by tavrel-batch's start (exit 2, "Try --help").
//
// Not among them: HandOffCancelled (platform/ui_thread.h) ends the window's worker when the
// program ends, and is never told; VideoModuleError is how the video module's C interface hands
// a failure back, made an IoError or a ConvertError by VideoWriter.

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

// A header that stopped a scan: its name and the error's own message.
class HeaderError : public std::runtime_error {
 public:
  HeaderError(std::string header, const std::string& message)
      : std::runtime_error(message), header_(std::move(header)) {}
  const std::string& header() const { return header_; }

 private:
  std::string header_;
};

// A colour file that cannot be used; the message names the file and, for a line that does not
// parse, its number.
class ColorFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value range too wide for a colour table (or its file, or a stretch); the message names it.
class RangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A grid that is not converted at all: a file far shorter than its header describes, a sample
// type no reader decodes, or, in the window, a picture too large to paint. The message gives the
// reason and both sizes.
class GridRefusedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A conversion or a gallery ended by a stop request before it was whole.
class StopRequested : public std::runtime_error {
 public:
  StopRequested() : std::runtime_error("stopped before its picture was whole") {}
};

// A command line that cannot be run; the message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message text of a platform input/output code.
std::string MessageForIoCode(int code);

}  // namespace tavrel
