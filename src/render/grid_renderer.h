#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "draw/bitmap.h"
#include "grid/grid.h"
#include "render/color_table.h"
#include "render/picture_source.h"
#include "render/render_settings.h"
#include "render/sample_histogram.h"

namespace tavrel {

// The own range a grid without a valid sample shows in its legend. The window's pair asking for
// a grid's own range is this range, so such a grid's legend shows the pair it was given.
inline constexpr ValueRange kNoSampleRange{268435455, -268435455};

// A painted grid, ready to be written: its picture as a source of rows (the image with the
// legend), its colour table (none when the range gave none: no colour table file then) and the
// grid's own range as the legend shows it. Move-only.
struct RenderedGrid {
  int width = 0;  // of the picture: the map's, and a colour bar's margin right of it
  int height = 0;
  int map_width = 0;  // of the map: the grid's columns and rows
  int map_height = 0;
  int scale = 1;    // each cell's pixels along a side (settings.scale)
  int map_top = 0;  // the picture's rows above the map: its map title's margin
  // What it was painted with: the ramp its table was made from, the stretch, the no-data
  // colour, the legend, the shade, a colour bar's least size (its record tells them).
  RenderSettings settings;
  std::string units;  // the header's value units
  std::unique_ptr<PictureSource> picture;
  std::optional<ColorTable> table;
  ValueRange own = kNoSampleRange;
  std::optional<MapExtent> extent;  // where the grid lies on the map, when its header says
  bool alpha = false;               // the PNG carries an alpha channel (settings.alpha())
  std::string title;                // the legend's title line, its units filled in
  std::string map_title;            // the title above the map, its units filled in
  bool holds_no_data = false;       // a cell is no data, as the survey found (when asked)
  GridFill fill;                    // how much of the grid its source held (StartGrid's)
  // Of a raster GDAL read (`raster`): its coordinate reference system as WKT with GDAL's data
  // axis mapping ("1,2"), for the PNG's side file; a grid of the format's own has neither.
  bool raster = false;
  std::string crs;
  std::string crs_axes;
  ShadeGeometry shade_geometry;     // the grid's cells for the shade (settings.shade)

  // The map's pixels in the picture, from (0, map_top).
  int map_pixel_width() const { return map_width * scale; }
  int map_pixel_height() const { return map_height * scale; }

  // The whole painted image, when the picture is held whole; nullptr otherwise.
  Bitmap* image() const { return picture ? picture->image() : nullptr; }
};

// Paints `grid`, held whole, through `settings` (RenderRows of it as a HeldGrid), its samples
// placed in the settings' steps (StepsFor; a view of samples placed as they were read keeps its
// own): every sample through the colour table (no data in the settings' no-data colour, cells
// a short file lacks white), then the legend the settings ask for (a colour bar in a margin
// right of the map); `extent` is kept for the outputs, `units` fills the title's "{units}".
// Writes nothing. Throws RangeError for a range too wide for a colour table, OutOfMemoryError,
// and ConvertError when the legend's texts need Qt's drawing module and it cannot be loaded. Any
// number of threads may paint different grids at once.
RenderedGrid RenderGrid(const GridView& grid, const RenderSettings& settings,
                        const std::optional<MapExtent>& extent = std::nullopt,
                        const std::string& units = {});

// What painting a grid of `format` whose samples are placed in `steps` starts from, by either
// road: its size and extent, its own range as the legend shows it (`own`: the grid's, empty
// when it has no valid sample; for a grid painted by its values, its own values `own_values` in
// the steps chosen), its table through `settings` (none when the range gives none; `samples`
// counts the grid's samples when the settings ask for its percentiles) and its title. No image
// yet. `holds_no_data`: a cell is no data (a colour bar shows its swatch). A grid painted by its
// values is painted in the steps of its table (RealPaintScale of the range it takes). Throws
// RangeError as ColorTable and RealPaintScale do.
RenderedGrid StartRender(const GridFormat& format, const SampleSteps& steps,
                         const std::optional<ValueRange>& own,
                         const std::optional<RealRange>& own_values, const RenderSettings& settings,
                         const std::optional<MapExtent>& extent, const std::string& units,
                         const HistogramPass& samples, bool holds_no_data = false);

// The range `grid` is painted over: none without a table with entries.
std::optional<ValueRange> PaintedRange(const RenderedGrid& grid);

// Whether a grid of `format` is painted over its own range (or own values) under `settings`:
// they give no range of the kind it takes.
bool PaintsOwnRange(const GridFormat& format, const RenderSettings& settings);

// `title` with "{units}" replaced by `units`. With no units, "{units}" goes, and so do brackets
// that hold it alone and the blanks it would leave before its end or a mark: "Elevation
// ({units})" is "Elevation", "Rain ({units}), 2020" is "Rain, 2020".
std::string LegendTitle(const std::string& title, const std::string& units);

// The white image of a grid of `format` that could not be read: no table, no legend.
RenderedGrid BlankGrid(const GridFormat& format);

}  // namespace tavrel
