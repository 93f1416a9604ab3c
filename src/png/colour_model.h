#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/png_rows.h"

namespace tavrel {

// The colour stage of our PNG encoder: whether a whole image is written with a palette (at
// most 256 colours, told apart by their alpha too) or as truecolour, decided by counting its
// colours once all its rows are in. One row in kSampleEvery (and the last) is counted first, so
// that a picture of more colours is known as such at a sixteenth of the cost: only a picture
// whose sample holds at most 256 colours is counted whole, in one pass that writes the indices
// in the order of the sample's colours sorted (renumbered after it only where the sample
// missed a colour). One image at a time; one thread.
class ColourModel {
 public:
  static constexpr int kSampleEvery = 16;

  // Counts the colours of `height` rows of `width` pixels of `channels` bytes (3: red, green,
  // blue; 4: with alpha), row y at rows + y * stride. True when they are at most 256: then
  // `indices` (height x (width + 1) bytes) holds each row's palette indices from
  // indices + y * (width + 1) + 1, in the order of palette(), sorted by colour (Palette::Sort).
  bool TakesPalette(const std::uint8_t* rows, std::size_t stride, std::size_t width,
                    std::size_t channels, int height, std::uint8_t* indices);
  // The colours found by the last TakesPalette that was true.
  const Palette& palette() const { return palette_; }

 private:
  Palette palette_;
  std::vector<std::uint8_t> scratch_;  // a sample row's indices
};

}  // namespace tavrel
