#include "render/map_title.h"

#include <algorithm>
#include <cmath>

#include "draw/painter.h"
#include "render/color_bar.h"
#include "render/grid_renderer.h"

namespace tavrel {

int MapTitlePixels(int map_height, int scale) {
  return static_cast<int>(std::lround(1.5 * BarFontPixels(map_height))) * std::max(1, scale);
}

MapTitle::MapTitle(const std::string& text, int picture_width, int map_width, int font)
    : width_(picture_width), font_(font) {
  if (text.empty() || picture_width <= 0) return;
  const Font face(FontFace::kBar, font);
  const int pad = std::max(4, static_cast<int>(std::lround(0.6 * font)));
  const int line_height = static_cast<int>(std::lround(1.25 * font));
  lines_ = face.Wrapped(text, std::max(1, picture_width - 2 * pad), kMostLines);
  if (lines_.empty()) return;
  height_ = pad + static_cast<int>(lines_.size()) * line_height + pad / 2;
  pixels_.assign(std::size_t(width_) * std::size_t(height_), PixelFromColor(kWhite));
  Painter painter(
      {pixels_.data(), width_, height_, std::ptrdiff_t(width_) * 4, SurfaceFormat::kPixels},
      /*antialias=*/true);
  // The line's box centred in its line height, its ascent and descent about the middle.
  double baseline = pad + (line_height + face.ascent() - face.descent()) / 2.0;
  for (const std::string& line : lines_) {
    const int advance = face.Advance(line);
    const int centred = (map_width - advance) / 2;
    const int left = std::clamp(centred, pad, std::max(pad, picture_width - pad - advance));
    painter.Text(face, left, std::round(baseline), line, Opaque(kBlack));
    baseline += line_height;
  }
}

void MapTitle::DrawRows(int first, int count, Pixel* const* rows) const {
  for (int y = std::max(first, 0); y < std::min(first + count, height_); ++y) {
    std::copy_n(pixels_.data() + std::size_t(y) * std::size_t(width_), width_, rows[y - first]);
  }
}

MapTitle GridMapTitle(const RenderedGrid& grid) {
  return MapTitle(grid.map_title, grid.width, grid.map_pixel_width(),
                  MapTitlePixels(grid.map_height, grid.scale));
}

}  // namespace tavrel
