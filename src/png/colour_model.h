#pragma once

#include <cstddef>
#include <cstdint>

#include "png/png_rows.h"

namespace tavrel {

// The colour stage of our PNG encoder: whether a whole image is written with a palette (at
// most 256 colours, told apart by their alpha too) or as truecolour, decided by counting the
// colours as the rows come. While a palette is possible each row's pixels are kept as indices
// into it; the count stops at the 257th colour, so a picture of many colours costs only the
// rows that hold its first 257. One image at a time; one thread.
class ColourModel {
 public:
  // Starts an image `width` pixels wide of `channels` bytes a pixel (3, or 4 with alpha), its
  // indices kept in `indices` at a stride of width + 1 from indices + 1 (room for each row's
  // filter type before it). `counting` false: the image is written as truecolour.
  void Start(std::uint8_t* indices, std::size_t width, std::size_t channels, bool counting);
  // Counts row `y`, as bytes (red, green, blue and alpha with 4 channels) or as the platform's
  // pixels.
  void AddRow(int y, const std::uint8_t* bytes);
  void AddRow(int y, const std::uint32_t* pixels);
  // Whether the image takes a palette: no more than 256 colours so far.
  bool palette() const { return indices_ != nullptr; }
  // Ends a palette image: its colours ordered (Palette::Sort) and the indices with them.
  // REQUIRES: palette(); every row counted.
  const Palette& Finish(int height);

 private:
  std::uint8_t* Row(int y) const {
    return indices_ + static_cast<std::size_t>(y) * (width_ + 1) + 1;
  }

  Palette palette_;
  std::uint8_t* indices_ = nullptr;  // nullptr: truecolour
  std::size_t width_ = 0;
  std::size_t channels_ = 3;
};

}  // namespace tavrel
