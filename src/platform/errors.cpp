/*
 * Maps errno values to the platform's own codes and codes to message texts. FromErrno leaves the
 * choice to FromErrnoCode and then adds the original errno, so that every branch there keeps it.
 */
#include "platform/errors.h"

#include <cerrno>

#include "platform/format.h"

namespace tavrel {

std::string MessageForIoCode(int code) {
  switch (code) {
    case kFileNotFound:
      return "File not found";
    case kInvalidFilename:
      return "Invalid filename";
    case kTooManyOpenFiles:
      return "Too many open files";
    case kAccessDenied:
      return "File access denied";
    case kReadBeyondEnd:
      return "Read beyond end of file";
    case kDiskFull:
      return "Disk full";
    case kInvalidNumericInput:
      return "Invalid numeric input";
    default:
      return Format("I/O error %d", {code});
  }
}

IoError::IoError(int code) : IoError(code, MessageForIoCode(code)) {}

IoError::IoError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

IoError IoError::FromErrno(int err) {
  IoError error = FromErrnoCode(err);
  error.system_code_ = err;
  return error;
}

IoError IoError::FromErrnoCode(int err) {
  switch (err) {
    case ENOENT:
      return IoError(kFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return IoError(kInvalidFilename);
    case EMFILE:
    case ENFILE:
      return IoError(kTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    // What a non-blocking lock attempt reports when another opener holds the file.
    case EWOULDBLOCK:
      return IoError(kAccessDenied);
    case ENOSPC:
    case EDQUOT:
      return IoError(kDiskFull);
    default:
      // Codes without a text of their own keep the system's number.
      return IoError(err, Format("I/O error %d", {err}));
  }
}

}  // namespace tavrel
