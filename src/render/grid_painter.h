#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "draw/bitmap.h"
#include "grid/grid_source.h"
#include "render/color_bar.h"
#include "render/grid_renderer.h"
#include "render/grid_stream.h"
#include "render/map_title.h"

namespace tavrel {

// The one painter of a grid's picture, whole or a band of rows at a time: the map's rows through
// the grid's table (shaded relief laid over them when asked for), then the colour bar's margin
// right of them or the classic legend over their lower left corner. A picture painted whole is
// one band of it. Holds what painting needs of `grid`, which has a table with entries. Bands may
// be painted at once on different threads; DrawCorner and Compose run on one thread at a time.
// The legends' texts beyond the legend's own face go through Qt's drawing module (ConvertError
// when it cannot be loaded).
class PicturePainter {
 public:
  explicit PicturePainter(const RenderedGrid& grid);

  // The rows around a band that painting its map reads: one for shaded relief.
  int halo() const { return shade_ ? 1 : 0; }

  // Paints the picture's `count` rows from `first` into rows 0 .. count - 1 of `band`, which is
  // white and of the picture's width: the map's rows among them, read from `rows` and painted in
  // the table's steps (at a scale, each cell a block of scale x scale pixels of its colour);
  // rows above and below the map stay white. Throws what reading throws.
  void PaintMap(GridRows& rows, int first, int count, Bitmap& band) const;

  // For a picture handed over a band at a time: paints the classic legend's corner beforehand,
  // its map rows read from `rows` through `band` (white, of rows.band_rows() rows, the
  // picture's width), and draws the legend over them, so that Compose copies it into each band
  // it crosses; the corner is only as wide as the legend reaches, its title included. Nothing
  // without a classic legend. `stop`, when given, is asked before each band: once it returns
  // true this throws StopRequested. Throws what reading throws.
  void DrawCorner(GridRows& rows, Bitmap& band, const std::function<bool()>& stop);

  // Composes the colour bar's margin and the classic legend into rows 0 .. count - 1 of `band`,
  // the picture's rows from `first` as PaintMap left them: the legend drawn there, or copied
  // from the corner DrawCorner drew.
  void Compose(int first, int count, Bitmap& band);

 private:
  // A band's samples in the table's steps, which a grid painted by its values takes from its
  // range.
  GridView Painted(const GridView& view) const;
  // Compose's colour bar and classic legend.
  void ComposeBeside(int first, int count, Bitmap& band);
  // Paints the grid's `count` rows from `first` into rows 0 .. count - 1 of `band`, one pixel a
  // cell.
  void PaintCells(GridRows& rows, int first, int count, Bitmap& band) const;

  int map_width_;
  int map_height_;
  int scale_;
  int map_top_;     // the picture's first row of the map
  int map_bottom_;  // and the row below its last
  ColorTable table_;
  ValueRange own_;
  std::string title_;
  ColorValue no_data_;
  std::optional<ShadeOptions> shade_;
  ShadeGeometry shade_geometry_;
  bool classic_;                         // the classic legend in the map's corner
  int legend_top_;                       // its first row, the map's height when it has none
  std::optional<ColorBar> bar_;          // or a colour bar in a margin
  std::optional<MapTitle> title_strip_;  // the map title's rows above the map
  std::unique_ptr<Bitmap> corner_;       // the legend's corner, drawn beforehand
  std::vector<Pixel> margin_;            // the bar's rows of a band
};

// Paints rows first_row .. first_row + row_count - 1 of `grid` into the image's rows
// `image_shift` further down (the same rows by default), row by row, cells without data in
// `no_data`. REQUIRES: table.count() > 0; the rows lie in the image.
void PaintRows(const GridView& grid, const ColorTable& table, int first_row, int row_count,
               Bitmap& image, ColorValue no_data = kWhite, int image_shift = 0);

// Lays the shade of the rows first .. first + count - 1 of a map `map_height` rows high over the
// image's rows from `image_row` on, as `shade` asks; `view` holds the grid's rows from
// `view_top` on, one row above and below those shaded where the grid has them.
void ShadeMapRows(const GridView& view, int view_top, int map_height, int first, int count,
                  const ShadeOptions& shade, const ShadeGeometry& geometry, Bitmap& image,
                  int image_row);

}  // namespace tavrel
