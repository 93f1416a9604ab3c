#include "png/colour_model.h"

namespace tavrel {

bool ColourModel::TakesPalette(const std::uint8_t* rows, std::size_t stride, std::size_t width,
                               std::size_t channels, int height, std::uint8_t* indices) {
  palette_ = Palette();
  scratch_.resize(width);
  const auto row = [&](int y) { return rows + static_cast<std::size_t>(y) * stride; };
  for (int y = 0; y < height; y += kSampleEvery) {
    if (!palette_.Map(row(y), width, channels, scratch_.data())) return false;
  }
  if (!palette_.Map(row(height - 1), width, channels, scratch_.data())) return false;
  // The sample's colours in the palette's order, so that the pass over every row writes the
  // indices as they stay; only colours the sample missed are renumbered after it.
  palette_.Sort();
  const std::size_t sampled = palette_.colors().size();
  const auto out = [&](int y) { return indices + static_cast<std::size_t>(y) * (width + 1) + 1; };
  for (int y = 0; y < height; ++y) {
    if (!palette_.Map(row(y), width, channels, out(y))) return false;
  }
  if (palette_.colors().size() == sampled) return true;
  const std::array<std::uint8_t, Palette::kMaxColors> renumber = palette_.Sort();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* at = out(y);
    for (std::size_t x = 0; x < width; ++x) at[x] = renumber[at[x]];
  }
  return true;
}

}  // namespace tavrel
