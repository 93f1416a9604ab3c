#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tavrel {

// A PNG file's pixels read a band of rows at a time through the bound PNG library, whatever the
// file's colour type and depth, as 8-bit red, green, blue and, when the file has transparency
// (an alpha channel or a tRNS chunk), alpha: the colours any decoder shows. The file is opened
// by its name's bytes as they are (a plain file only, never locked), and its bytes are read
// through a buffer of our own, so memory holds one row's decoding state, not the picture; an
// interlaced file, whose rows come in several passes, is read whole at the first row and
// refused when its pixels take more than kMostInterlacedBytes. One thread at a time.
class PngReader {
 public:
  static constexpr std::uint64_t kMostInterlacedBytes = std::uint64_t{128} << 20;

  // Opens `path` and reads its header. Throws IoError: the file's own failure ("File not
  // found", ...), or code 0 with the reason the picture does not read ("Not a PNG file", "the
  // file ends before its picture does", ...), also when the bound library cannot read.
  explicit PngReader(const std::string& path);
  ~PngReader();
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  int width() const;
  int height() const;
  bool alpha() const;
  int channels() const { return alpha() ? 4 : 3; }
  // width() x channels().
  std::size_t row_bytes() const;

  // Reads the next `count` rows, top row first, each row_bytes() bytes into rows[i]. Throws
  // IoError as the constructor does, after which the reader refuses every call.
  // REQUIRES: count is at most the rows not read yet.
  void ReadRows(std::uint8_t* const* rows, int count);
  // Once every row is read: reads the rest of the file, its chunks checked, and throws IoError
  // as ReadRows does, or kFileChanged when the file changed while it was read.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrel
