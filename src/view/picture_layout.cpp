#include "view/picture_layout.h"

#include <fstream>

#include "platform/format.h"
#include "platform/locked_file.h"
#include "render/color_bar.h"
#include "render/grid_renderer.h"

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
  layout.span_ = ReadColorTableFileSpan(outputs + ".colors");
  if (!layout.span_) return layout;
  if (layout.style_ == LegendStyle::kBar) {
    // The bar a conversion lays out for the table: its margin's size follows the table's
    // range, the stretch, the title and the units, never the ramp's colours.
    for (const bool covers_top : {false, true}) {
      try {
        RenderedGrid painted;
        painted.map_width = format.width;
        painted.map_height = format.height;
        painted.settings.stretch = record.stretch;
        painted.title = record.title;
        painted.units = grid.units;
        painted.table.emplace(layout.TableRange(covers_top), LinearRamp{}, format.height,
                              ColorTable::kInt16Values, record.stretch, layout.span_->scale);
        if (painted.table->count() <= 0) continue;
        const ColorBar bar = GridColorBar(painted);
        layout.bar_sizes_.emplace_back(format.width + bar.width(), bar.picture_height());
      } catch (const std::exception&) {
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

PictureFit PictureLayout::Fit(int width, int height) const {
  const bool margin = width > map_width_ && height >= map_height_;
  if (!style_)
    return margin || (width == map_width_ && height == map_height_) ? PictureFit::kMargin
                                                                    : PictureFit::kNone;
  // A bar is drawn only where there is a table (its file).
  if (*style_ == LegendStyle::kBar && span_) {
    for (const auto& size : bar_sizes_) {
      if (size == std::make_pair(width, height)) return PictureFit::kExact;
    }
    return margin ? PictureFit::kMargin : PictureFit::kNone;
  }
  return width == map_width_ && height == map_height_ ? PictureFit::kExact : PictureFit::kNone;
}

void PictureLayout::MatchPicture(const PicturePixel& pixel) {
  if (style_ != LegendStyle::kClassic || !span_ || span_->last <= span_->first) return;
  LegendArea plain = ClassicLegend(false);
  LegendArea covering_top = ClassicLegend(true);
  legend_ = covering_top.Agreement(pixel) > plain.Agreement(pixel) ? std::move(covering_top)
                                                                   : std::move(plain);
}

bool PictureLayout::ShowsCell(int x, int y) const {
  return x >= 0 && y >= 0 && x < map_width_ && y < map_height_ && !legend_.Covers(x, y);
}

}  // namespace tavrel
