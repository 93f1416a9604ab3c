#include "png/colour_model.h"

namespace tavrel {

void ColourModel::Start(std::uint8_t* indices, std::size_t width, std::size_t channels,
                        bool counting) {
  palette_ = Palette();
  indices_ = counting ? indices : nullptr;
  width_ = width;
  channels_ = channels;
}

void ColourModel::AddRow(int y, const std::uint8_t* bytes) {
  if (indices_ && !palette_.Map(bytes, width_, channels_, Row(y))) indices_ = nullptr;
}

void ColourModel::AddRow(int y, const std::uint32_t* pixels) {
  if (indices_ && !palette_.MapPixels(pixels, width_, channels_ == 4, Row(y))) indices_ = nullptr;
}

const Palette& ColourModel::Finish(int height) {
  const std::array<std::uint8_t, Palette::kMaxColors> renumber = palette_.Sort();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = Row(y);
    for (std::size_t x = 0; x < width_; ++x) row[x] = renumber[row[x]];
  }
  return palette_;
}

}  // namespace tavrel
