#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// Writes a text file: created anew (an existing file is replaced), each line followed by CR LF,
// buffered and flushed by Close. Throws IoError for a failed create, write or close; a file
// already created stays with whatever reached it. Move-less; one thread at a time.
class TextWriter {
 public:
  explicit TextWriter(const std::string& path);
  ~TextWriter();  // closes without reporting; call Close() to learn of a failure
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void WriteLine(std::string_view line);
  void Close();

 private:
  void Flush();

  int fd_ = -1;
  std::string buffer_;
};

// Reads a text file line by line: a line ends at CR, and a LF right after it belongs to that
// line end; a lone LF is an ordinary character; Ctrl-Z (26) ends the file. 8-bit characters,
// no conversion. Throws IoError when the file cannot be opened or read; anything but a plain
// file (a folder, a pipe, a device) is refused with "File access denied".
class TextReader {
 public:
  explicit TextReader(const std::string& path);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The next line into `line`; false at the end of the file.
  bool ReadLine(std::string& line);

 private:
  // Next byte, or -1 at the end of the file.
  int Next();
  int Peek();

  int fd_ = -1;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool end_ = false;
};

}  // namespace tavrel
