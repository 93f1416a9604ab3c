#pragma once

#include <string>
#include <vector>

#include "draw/bitmap.h"

namespace tavrel {

struct RenderedGrid;  // render/grid_renderer.h

// A title in a margin of its own above the map (--map-title): its lines wrapped to the
// picture's width, each centred over the map as far as the picture allows, in the colour bar's
// face at half as large again as the bar's text beside a map of this height. Its rows are the
// picture's first; the map and its margin lie below them, so no map pixel is covered. The texts
// are measured and drawn through Qt's drawing module (ConvertError when it cannot be loaded).
// Made on any thread; read-only once made.
class MapTitle {
 public:
  static constexpr int kMostLines = 3;

  // `text` above a map `map_width` pixels wide from the picture's left edge, in a picture
  // `picture_width` wide, its text `font` pixels high. An empty text takes no rows.
  MapTitle(const std::string& text, int picture_width, int map_width, int font);

  // The rows above the map.
  int height() const { return height_; }
  const std::vector<std::string>& lines() const { return lines_; }
  int font_pixels() const { return font_; }

  // Copies the title's rows first .. first + count - 1 (those of them above the map) into
  // `rows`, each a picture row of picture_width pixels: rows past its height are left as they
  // are.
  void DrawRows(int first, int count, Pixel* const* rows) const;

 private:
  std::vector<std::string> lines_;
  int width_ = 0;
  int height_ = 0;
  int font_ = 0;
  std::vector<Pixel> pixels_;  // width_ x height_, drawn once
};

// The map title of a painted grid (its map_title, scale and size), as its picture holds it.
MapTitle GridMapTitle(const RenderedGrid& grid);

// The text height of a map title above a map of `map_height` rows at `scale`.
int MapTitlePixels(int map_height, int scale);

}  // namespace tavrel
