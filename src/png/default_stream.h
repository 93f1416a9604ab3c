#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/png_rows.h"

namespace tavrel {

// The image data libpng's default encode (PngRowWriter, the default mode) makes of a truecolour
// picture's rows, byte for byte: each row filtered by the least sum of magnitudes
// (LeastSumFilter), among the filters libpng leaves a picture one pixel wide or one row high,
// and deflated as libpng deflates (zlib's level 6, a 32 KB window, memory level 8, the filtered
// strategy, or the default strategy where no filter is left; a smaller window, which the header
// names smaller still, for a picture of under 16 KB of rows). Our writer takes it where it
// deflates smaller than its own way, and a streamed picture in the small mode.
// Add and Finish throw std::bad_alloc, or std::runtime_error when zlib fails otherwise.
// One thread at a time.
class DefaultStream {
 public:
  // REQUIRES: width and height above 0; `channels` 3 (red, green, blue) or 4 (with alpha).
  DefaultStream(int width, int height, std::size_t channels);
  ~DefaultStream();
  DefaultStream(const DefaultStream&) = delete;
  DefaultStream& operator=(const DefaultStream&) = delete;

  // Filters and deflates the next row, width x channels bytes.
  void Add(const std::uint8_t* row);
  // Ends the stream: the rest of the data and the Adler-32.
  void Finish();
  // The deflated bytes not yet dropped.
  const std::uint8_t* data() const { return out_.data(); }
  std::size_t size() const { return used_; }
  // Drops the first `count` of them (written out). REQUIRES: count <= size().
  void Drop(std::size_t count);

 private:
  void Deflate(const std::uint8_t* in, std::size_t size, int flush);
  // Writes the window libpng's header names into the stream's first two bytes.
  void NameWindow();

  z_stream zlib_{};
  std::size_t row_bytes_;
  std::size_t channels_;
  std::size_t image_bytes_ = SIZE_MAX;  // the rows' bytes as libpng counts them
  bool header_named_ = false;
  FilterChoice filters_;
  std::vector<std::uint8_t> above_;
  std::vector<std::uint8_t> filtered_;
  std::vector<std::uint8_t> out_;  // room for zlib's output, its first used_ bytes made
  std::size_t used_ = 0;
};

}  // namespace tavrel
