#include "view/picture_layout.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/format.h"
#include "platform/locked_file.h"
#include "render/color_bar.h"
#include "render/grid_renderer.h"
#include "render/map_title.h"

namespace tavrel {

namespace {

// The largest grid whose own range is read to measure its legend's texts (256 MB of 32-bit
// samples): the viewer opens at once on any picture it can show.
constexpr std::size_t kMostSamplesForOwnRange = std::size_t{64} << 20;

// The grid's own range in the steps of `scale`, as its conversion painted the legend's texts
// with it (a real grid in steps other than whole values was painted by its values); `table` when
// the grid cannot be read now or is too large to read at once.
ValueRange OwnRange(const std::string& grid_path, const GridFormat& format, const ValueScale& scale,
                    const ValueRange& table) {
  const SampleSteps steps{scale, format.sample_type == SampleType::kFloat32 && !scale.whole()};
  try {
    if (format.sample_count() <= kMostSamplesForOwnRange) {
      const LockedFile file = LockedFile::OpenUnlocked(grid_path);
      // A grid without a valid sample shows the auto-range pair, as its conversion does.
      return GridData::Read(file, format, steps).view().OwnRange().value_or(kNoSampleRange);
    }
  } catch (const std::exception&) {
  }
  return table;
}

}  // namespace

PictureRecord ReadPictureRecord(const std::string& path) {
  PictureRecord record;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    if (key == "title") {
      record.title = UnescapeFromRecord(value);
    } else if (key == "legend") {
      record.legend = ValueNamed(kLegendStyleNames, value);
    } else if (key == "map title") {
      record.map_title = UnescapeFromRecord(value);
    } else if (key == "scale") {
      record.scale = std::clamp(std::atoi(value.c_str()), 1, kMostPictureScale);
    } else if (key == "stretch") {
      record.stretch = ValueNamed(kStretchNames, value).value_or(Stretch::kLinear);
    }
  }
  return record;
}

PictureLayout PictureLayout::Read(const std::string& grid_path, const GridDescription& grid,
                                  const std::string& outputs_path) {
  const std::string& outputs = outputs_path.empty() ? grid_path : outputs_path;
  PictureLayout layout;
  const GridFormat& format = grid.format;
  layout.map_width_ = format.width;
  layout.map_height_ = format.height;
  const PictureRecord record = ReadPictureRecord(outputs + ".tavrel");
  layout.style_ = record.legend;
  layout.title_ = record.title;
  layout.scale_ = record.scale;
  layout.map_title_ = record.map_title;
  layout.span_ = ReadColorTableFileSpan(outputs + ".colors");
  if (!layout.span_) return layout;
  if (layout.style_ == LegendStyle::kBar) {
    // The bar a conversion lays out for the table: its margin's size follows the table's
    // range, the stretch, the title and the units, never the ramp's colours.
    // And with a no-data swatch or without: the files do not tell whether the grid held no
    // data the picture shows.
    for (const bool covers_top : {false, true}) {
      for (const bool no_data : {false, true}) {
        try {
          RenderedGrid painted;
          painted.map_width = format.width;
          painted.map_height = format.height;
          painted.scale = layout.scale_;
          painted.settings.stretch = record.stretch;
          painted.title = record.title;
          painted.units = grid.units;
          painted.holds_no_data = no_data;
          painted.table.emplace(layout.TableRange(covers_top), LinearRamp{}, format.height,
                                ColorTable::kInt16Values, record.stretch, layout.span_->scale);
          if (painted.table->count() <= 0) continue;
          const ColorBar bar = GridColorBar(painted);
          layout.bar_sizes_.emplace_back(format.width * layout.scale_ + bar.width(),
                                         bar.picture_height());
        } catch (const std::exception&) {
        }
      }
    }
  } else if (layout.style_ == LegendStyle::kClassic) {
    layout.own_ = OwnRange(grid_path, format, layout.span_->scale, layout.TableRange(false));
    layout.legend_ = layout.ClassicLegend(false);
  }
  return layout;
}

ValueRange PictureLayout::TableRange(bool covers_top) const {
  return ValueRange{span_->first, span_->last + (covers_top ? 0 : 1)};
}

LegendArea PictureLayout::ClassicLegend(bool covers_top) const {
  try {
    return LegendArea::Of(map_width_, map_height_, TableRange(covers_top), own_, title_,
                          span_->scale);
  } catch (const std::exception&) {
    return {};
  }
}

int PictureLayout::MapTop(int width) const {
  if (map_title_.empty()) return 0;
  try {
    return MapTitle(map_title_, width, map_width_ * scale_, MapTitlePixels(map_height_, scale_))
        .height();
  } catch (const std::exception&) {
    return 0;
  }
}

PictureFit PictureLayout::Fit(int width, int height) const {
  // The map title's rows above the map and its margin follow the picture's width.
  height -= MapTop(width);
  const int map_width = map_width_ * scale_;
  const int map_height = map_height_ * scale_;
  const bool margin = width > map_width && height >= map_height;
  if (!style_)
    return margin || (width == map_width && height == map_height) ? PictureFit::kMargin
                                                                  : PictureFit::kNone;
  // A bar is drawn only where there is a table (its file).
  if (*style_ == LegendStyle::kBar && span_) {
    for (const auto& size : bar_sizes_) {
      if (size == std::make_pair(width, height)) return PictureFit::kExact;
    }
    return margin ? PictureFit::kMargin : PictureFit::kNone;
  }
  return width == map_width && height == map_height ? PictureFit::kExact : PictureFit::kNone;
}

void PictureLayout::MatchPicture(const PicturePixel& picture) {
  if (style_ != LegendStyle::kClassic || !span_ || span_->last <= span_->first) return;
  // The legend is told apart cell by cell: each cell's first pixel.
  const PicturePixel pixel = [&](int x, int y) {
    return picture(x * scale_, map_top_ + y * scale_);
  };
  LegendArea plain = ClassicLegend(false);
  LegendArea covering_top = ClassicLegend(true);
  legend_ = covering_top.Agreement(pixel) > plain.Agreement(pixel) ? std::move(covering_top)
                                                                   : std::move(plain);
}

bool PictureLayout::ShowsCell(int x, int y) const {
  return x >= 0 && y >= 0 && x < map_width_ && y < map_height_ && !legend_.Covers(x, y);
}

std::optional<std::pair<int, int>> PictureLayout::CellAt(int x, int y) const {
  y -= map_top_;
  if (x < 0 || y < 0) return std::nullopt;
  const int column = x / scale_;
  const int row = y / scale_;
  if (!ShowsCell(column, row)) return std::nullopt;
  return std::make_pair(column, row);
}

}  // namespace tavrel
