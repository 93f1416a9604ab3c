#pragma once

#include <string>
#include <string_view>

#include "platform/scoped_fd.h"

namespace tavrel {

// Writes a text file, each line followed by CR LF, buffered and flushed by Close. Throws
// IoError for a failed create, write or close; a file already created stays with whatever
// reached it. Move-less; one thread at a time.
class TextWriter {
 public:
  enum class Create {
    kReplace,  // an existing file is emptied and written over
    kNew,      // the name must not exist yet, not even as a link (a staged output's)
  };
  explicit TextWriter(const std::string& path, Create create = Create::kReplace);
  // Closes without reporting; call Close() to learn of a failure.
  ~TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void WriteLine(std::string_view line);
  void Close();

 private:
  void Flush();

  ScopedFd fd_;
  std::string buffer_;
};

// Reads a text file line by line: a line ends at CR, and a LF right after it belongs to that
// line end; a lone LF is an ordinary character; Ctrl-Z (26) ends the file. 8-bit characters,
// no conversion. Throws IoError when the file cannot be opened or read; anything but a plain
// file (a folder, a pipe, a device) is refused with "File access denied".
class TextReader {
 public:
  explicit TextReader(const std::string& path);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The next line into `line`; false at the end of the file.
  bool ReadLine(std::string& line);

 private:
  // Makes sure unread bytes are buffered; false at the end of the file (or a Ctrl-Z).
  bool Fill();

  ScopedFd fd_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool end_ = false;
};

}  // namespace tavrel
