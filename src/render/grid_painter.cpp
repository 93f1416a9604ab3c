#include "render/grid_painter.h"

#include <algorithm>

#include "render/legend.h"

namespace tavrel {

namespace {

// PaintRows for real samples and 16-bit whole ones: each sample decoded straight to its place in
// a table of pixels, the no-data pixel first, then one for each value the table tells apart and
// one on either side for the values beyond them; the row is painted by lookups alone. False,
// painting nothing, where that table would hold more pixels than the rows have cells.
bool PaintIndexedRows(const GridView& grid, const ColorTable& table, int first_row, int row_count,
                      Bitmap& image, ColorValue no_data, int image_shift) {
  const int width = grid.format().width;
  const std::int64_t low = std::max<std::int64_t>(table.window_first() - 1, kNoSample + 1);
  const std::int64_t high = std::min<std::int64_t>(table.window_last() + 1, INT32_MAX);
  if (high - low + 2 > std::int64_t{width} * std::max(row_count, 0)) return false;
  std::vector<Pixel> pixels(static_cast<std::size_t>(high - low + 2));
  pixels[0] = PixelFromColor(no_data);
  for (std::int64_t v = low; v <= high; ++v) {
    pixels[static_cast<std::size_t>(v - low + 1)] =
        PixelFromColor(table.Color(static_cast<std::int32_t>(v)));
  }
  std::vector<std::int32_t> indexes(static_cast<std::size_t>(width));
  for (int y = first_row; y < first_row + row_count; ++y) {
    const int present = grid.DecodeRowIndexes(y, static_cast<std::int32_t>(low),
                                              static_cast<std::int32_t>(high), indexes.data());
    if (present == 0) break;  // a short file: the rest stays white
    Pixel* row = image.ScanLine(y + image_shift);
    for (int x = 0; x < present; ++x) row[x] = pixels[std::size_t(indexes[std::size_t(x)])];
  }
  return true;
}

// Whether PaintIndexedRows paints the samples of `grid`.
bool Indexed(const GridView& grid) {
  const SampleSteps& steps = grid.steps();
  return (grid.format().sample_type == SampleType::kFloat32 &&
          (steps.by_value || !steps.scale.whole())) ||
         (grid.format().sample_type == SampleType::kInt16 && steps.scale.whole());
}

}  // namespace

void PaintRows(const GridView& grid, const ColorTable& table, int first_row, int row_count,
               Bitmap& image, ColorValue no_data, int image_shift) {
  if (Indexed(grid) &&
      PaintIndexedRows(grid, table, first_row, row_count, image, no_data, image_shift)) {
    return;
  }
  const int width = grid.format().width;
  const Pixel blank = PixelFromColor(no_data);
  std::vector<std::int32_t> samples(static_cast<std::size_t>(width));
  for (int y = first_row; y < first_row + row_count; ++y) {
    const int present = grid.DecodeRow(y, samples.data());
    if (present == 0) break;  // a short file: the rest stays white
    Pixel* row = image.ScanLine(y + image_shift);
    for (int x = 0; x < present; ++x) {
      const std::int32_t s = samples[static_cast<std::size_t>(x)];
      row[x] = s == kNoSample ? blank : PixelFromColor(table.Color(s));
    }
  }
}

void ShadeMapRows(const GridView& view, int view_top, int map_height, int first, int count,
                  const ShadeOptions& shade, const ShadeGeometry& geometry, Bitmap& image,
                  int image_row) {
  const int width = view.format().width;
  const ShadeBlender blender(shade);
  // A few rows at a time: their shades stay in the cache until they are laid over the pixels.
  constexpr int kRows = 64;
  std::vector<std::int16_t> shades(std::size_t(width) * std::size_t(std::clamp(count, 0, kRows)));
  for (int done = 0; done < count; done += kRows) {
    const int rows = std::min(kRows, count - done);
    ShadeRows(view, view_top, map_height, first + done, rows, shade, geometry, shades.data());
    for (int y = 0; y < rows; ++y) {
      blender.Row(image.ScanLine(image_row + done + y), shades.data() + std::size_t(y) * width,
                  width);
    }
  }
}

PicturePainter::PicturePainter(const RenderedGrid& grid)
    : map_width_(grid.map_width),
      map_height_(grid.map_height),
      scale_(grid.scale),
      map_top_(grid.map_top),
      map_bottom_(grid.map_top + grid.map_pixel_height()),
      table_(*grid.table),
      own_(grid.own),
      title_(grid.title),
      no_data_(grid.settings.no_data),
      shade_(grid.settings.shade),
      shade_geometry_(grid.shade_geometry),
      classic_(grid.settings.legend == LegendStyle::kClassic),
      legend_top_(classic_ ? map_top_ +
                                 scale_ * std::min(map_height_, LegendTopRow(map_height_,
                                                                             table_.range_max() -
                                                                                 table_.range_min(),
                                                                             !title_.empty()))
                           : map_bottom_) {
  if (grid.settings.legend == LegendStyle::kBar) bar_.emplace(GridColorBar(grid));
  if (map_top_ > 0) title_strip_.emplace(GridMapTitle(grid));
}

GridView PicturePainter::Painted(const GridView& view) const {
  return view.InSteps({table_.scale(), view.steps().by_value});
}

void PicturePainter::PaintMap(GridRows& rows, int first, int count, Bitmap& band) const {
  if (scale_ == 1 && map_top_ == 0) {
    PaintCells(rows, first, count, band);
    return;
  }
  // The picture's rows of the map among them, painted a cell a pixel, then each cell made a
  // block: its pixel repeated along the row, the row repeated down.
  const int top = std::max(first, map_top_);
  const int bottom = std::min(first + count, map_bottom_);
  if (top >= bottom) return;
  const int first_cell_row = (top - map_top_) / scale_;
  const int cell_rows = (bottom - 1 - map_top_) / scale_ - first_cell_row + 1;
  Bitmap cells(map_width_, cell_rows);
  PaintCells(rows, first_cell_row, cell_rows, cells);
  for (int y = top; y < bottom; ++y) {
    const Pixel* from = cells.ScanLine((y - map_top_) / scale_ - first_cell_row);
    Pixel* to = band.ScanLine(y - first);
    for (int x = 0; x < map_width_; ++x) std::fill_n(to + std::size_t(x) * scale_, scale_, from[x]);
  }
}

void PicturePainter::PaintCells(GridRows& rows, int first, int count, Bitmap& band) const {
  const int map_rows = std::clamp(map_height_ - first, 0, count);
  if (map_rows <= 0) return;
  if (shade_) {
    // The band with a row above and below: its own rows painted, then shaded from all.
    const GridRows::Band around = rows.ReadAround(first, map_rows);
    const GridView view = Painted(around.view);
    PaintRows(view, table_, around.above, map_rows, band, no_data_, -around.above);
    ShadeMapRows(view, first - around.above, map_height_, first, map_rows, *shade_, shade_geometry_,
                 band, 0);
    return;
  }
  PaintRows(Painted(rows.Read(first, map_rows)), table_, 0, map_rows, band, no_data_);
}

void PicturePainter::DrawCorner(GridRows& rows, Bitmap& band, const std::function<bool()>& stop) {
  if (!classic_ || legend_top_ >= map_bottom_) return;  // a one-value range has no legend
  const int columns = LegendColumns(map_width_ * scale_, title_, scale_);
  corner_ = std::make_unique<Bitmap>(columns, map_bottom_ - legend_top_);
  const Pixel white = PixelFromColor(kWhite);
  for (int first = legend_top_; first < map_bottom_; first += rows.band_rows()) {
    if (stop && stop()) throw StopRequested();
    const int count = std::min(rows.band_rows(), map_bottom_ - first);
    for (int y = 0; y < count; ++y) std::fill_n(band.ScanLine(y), band.width(), white);
    PaintMap(rows, first, count, band);
    for (int y = 0; y < count; ++y) {
      std::copy_n(band.ScanLine(y), columns, corner_->ScanLine(first - legend_top_ + y));
    }
  }
  DrawLegend(*corner_, table_, own_.min, own_.max, map_height_, legend_top_, title_, scale_,
             map_top_);
}

void PicturePainter::Compose(int first, int count, Bitmap& band) {
  ComposeBeside(first, count, band);
  // Last: the title's rows are its own, whatever a legend taller than the map would draw there.
  if (title_strip_ && first < map_top_) {
    std::vector<Pixel*> rows;
    for (int y = 0; y < std::min(count, map_top_ - first); ++y) rows.push_back(band.ScanLine(y));
    title_strip_->DrawRows(first, static_cast<int>(rows.size()), rows.data());
  }
}

void PicturePainter::ComposeBeside(int first, int count, Bitmap& band) {
  if (bar_) {
    // The margin's rows beside the map's, from its top row.
    bar_->DrawRows(first - map_top_, count, margin_);
    for (int y = std::max(0, map_top_ - first); y < count; ++y) {
      Pixel* row = band.ScanLine(y);
      ComposePictureRow(row, map_width_ * scale_, margin_.data() + std::size_t(y) * bar_->width(),
                        bar_->width(), row);
    }
  }
  if (!classic_ || first + count <= legend_top_ || first >= map_bottom_) return;
  if (!corner_) {
    DrawLegend(band, table_, own_.min, own_.max, map_height_, first, title_, scale_, map_top_);
    return;
  }
  // The legend's corner over the painted rows.
  for (int y = std::max(first, legend_top_); y < std::min(first + count, map_bottom_); ++y) {
    std::copy_n(corner_->ScanLine(y - legend_top_), corner_->width(), band.ScanLine(y - first));
  }
}

}  // namespace tavrel
