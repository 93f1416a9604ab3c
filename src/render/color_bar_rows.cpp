// What a laid-out colour bar gives its picture: its rows and where a value lies on it. Apart
// from the layout, which measures and draws its text through Qt's drawing module.
#include <algorithm>

#include "render/color_bar.h"
#include "render/stretch.h"

namespace tavrel {

double ColorBar::ValueRow(double v) const {
  // A range of one value has no width to place v in, so the value goes at the bar's middle.
  const double t = content_.max == content_.min
                       ? 0.5
                       : StretchPosition(content_.stretch, v, content_.min, content_.max);
  // Rows count downwards, so position 0 is the bottom edge: with the bar from 20 to 220, position
  // 0.25 gives row 170.
  return bar_bottom_ - t * (bar_bottom_ - bar_top_);
}

void ColorBar::DrawRows(int first, int count, std::vector<Pixel>& pixels) const {
  const Pixel white = PixelFromColor(kWhite);
  // A negative count gives no pixels, and the loops below then run no rows.
  pixels.assign(std::size_t(width_) * std::size_t(std::max(count, 0)), white);
  const int end = first + count;
  const auto row = [&](int y) { return pixels.data() + std::size_t(y - first) * width_; };
  for (int y = std::max(first, bar_top_); y < std::min(end, bar_bottom_); ++y) {
    std::fill_n(row(y) + bar_left_, bar_width_,
                PixelFromColor(bar_colors_[std::size_t(y - bar_top_)]) | 0xFF000000u);
  }
  for (const Stamp& stamp : stamps_) {
    // Rows 10 to 14 of a stamp on rows 8 to 11 take its rows 2 and 3.
    for (int y = std::max(first, stamp.top); y < std::min(end, stamp.top + stamp.height); ++y) {
      const Pixel* from = stamp.pixels.data() + std::size_t(y - stamp.top) * stamp.width;
      Pixel* to = row(y);
      for (int x = std::max(0, stamp.left); x < std::min(width_, stamp.left + stamp.width); ++x) {
        const Pixel p = from[x - stamp.left];
        // Skipping white keeps the stamp's background from erasing the bar or an earlier stamp.
        if (p != white) to[x] = p;
      }
    }
  }
  for (const Block& block : blocks_) {
    const Pixel color = PixelFromColor(block.color) | 0xFF000000u;
    for (int y = std::max(first, block.top); y < std::min(end, block.top + block.height); ++y) {
      // Only rows are clipped here, so a block's columns must lie within the margin.
      std::fill_n(row(y) + block.left, block.width, color);
    }
  }
}

// `out` needs room for map_width + margin_width pixels.
void ComposePictureRow(const Pixel* map_row, int map_width, const Pixel* margin_row,
                       int margin_width, Pixel* out) {
  if (out != map_row) std::copy_n(map_row, map_width, out);
  std::copy_n(margin_row, margin_width, out + map_width);
}

}  // namespace tavrel
