#include "render/grid_renderer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/format.h"
#include "platform/locked_file.h"
#include "render/color_bar.h"
#include "render/legend.h"
#include "render/real_scale.h"

namespace tavrel {

namespace {

// PaintRows for real samples and 16-bit whole ones: each sample decoded straight to its place in
// a table of pixels, the no-data pixel first, then one for each value the table tells apart and
// one on either side for the values beyond them; the row is painted by lookups alone. False,
// painting nothing, where that table would hold more pixels than the rows have cells.
// `painted`, when given, gets the table's pixels that samples took, each once.
bool PaintIndexedRows(const GridView& grid, const ColorTable& table, int first_row, int row_count,
                      Bitmap& image, ColorValue no_data, int image_shift,
                      std::vector<Pixel>* painted = nullptr) {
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
  std::vector<std::uint8_t> taken(painted ? pixels.size() : 0);  // by the table's places
  for (int y = first_row; y < first_row + row_count; ++y) {
    const int present = grid.DecodeRowIndexes(y, static_cast<std::int32_t>(low),
                                              static_cast<std::int32_t>(high), indexes.data());
    if (present == 0) break;  // a short file: the rest stays white
    Pixel* row = image.ScanLine(y + image_shift);
    for (int x = 0; x < present; ++x) row[x] = pixels[std::size_t(indexes[std::size_t(x)])];
    if (painted) {
      for (int x = 0; x < present; ++x) taken[std::size_t(indexes[std::size_t(x)])] = 1;
    }
  }
  if (painted) {
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      if (taken[i]) painted->push_back(pixels[i]);
    }
  }
  return true;
}

bool Indexed(const GridView& grid) {
  const SampleSteps& steps = grid.steps();
  return (grid.format().sample_type == SampleType::kFloat32 &&
          (steps.by_value || !steps.scale.whole())) ||
         (grid.format().sample_type == SampleType::kInt16 && steps.scale.whole());
}

// Paints the map of `grid` into `image` (PaintRows), counting the colours of the rows above the
// classic legend's corner, which nothing covers, into rendered.least_colors where the painting
// tells them: unshaded, by lookups. Colours that differ only in alpha are one without alpha.
void PaintMap(const GridView& grid, RenderedGrid& rendered, const RenderSettings& settings,
              Bitmap& image) {
  const ColorTable& table = *rendered.table;
  const int height = grid.format().height;
  const int counted =
      rendered.legend != LegendStyle::kClassic
          ? height
          : std::min(height, LegendTopRow(height, table.range_max() - table.range_min(),
                                          !rendered.title.empty()));
  std::vector<Pixel> painted;
  if (rendered.shade || !Indexed(grid) ||
      !PaintIndexedRows(grid, table, 0, counted, image, settings.no_data, 0, &painted)) {
    PaintRows(grid, table, 0, height, image, settings.no_data);
    return;
  }
  PaintRows(grid, table, counted, height - counted, image, settings.no_data);
  if (!rendered.alpha) {
    for (Pixel& p : painted) p |= 0xFF000000u;
  }
  std::sort(painted.begin(), painted.end());
  rendered.least_colors =
      static_cast<std::size_t>(std::unique(painted.begin(), painted.end()) - painted.begin());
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

RenderedGrid BlankGrid(const GridFormat& format) {
  RenderedGrid rendered;
  rendered.width = rendered.map_width = format.width;
  rendered.height = rendered.map_height = format.height;
  rendered.picture =
      std::make_unique<WholePicture>(std::make_unique<Bitmap>(format.width, format.height));
  return rendered;
}

std::string LegendTitle(const std::string& title, const std::string& units) {
  static constexpr std::string_view kUnits = "{units}";
  std::string text = title;
  for (std::size_t at = text.find(kUnits); at != text.npos;
       at = text.find(kUnits, at + units.size())) {
    if (!units.empty()) {
      text.replace(at, kUnits.size(), units);
      continue;
    }
    std::size_t from = at;
    std::size_t to = at + kUnits.size();
    if (from > 0 && to < text.size() &&
        ((text[from - 1] == '(' && text[to] == ')') ||
         (text[from - 1] == '[' && text[to] == ']'))) {
      --from;
      ++to;
    }
    // The blanks before it, where nothing but a blank or a mark would follow them.
    const bool ends = to == text.size() || std::string_view(" ,.;:)]").find(text[to]) != text.npos;
    while (ends && from > 0 && text[from - 1] == ' ') --from;
    if (from == 0) {
      while (to < text.size() && text[to] == ' ') ++to;
    }
    text.erase(from, to - from);
    at = from;
  }
  return text;
}

bool PaintsOwnRange(const GridFormat& format, const RenderSettings& settings) {
  return StepsFor(format, settings).by_value ? !settings.values : !settings.range;
}

GridView PaintedView(const GridView& grid, const RenderedGrid& rendered) {
  return rendered.table ? grid.InSteps({rendered.table->scale(), grid.steps().by_value}) : grid;
}

RenderedGrid StartRender(const GridFormat& format, const SampleSteps& steps,
                         const std::optional<ValueRange>& own,
                         const std::optional<RealRange>& own_values, const RenderSettings& settings,
                         const std::optional<MapExtent>& extent, const std::string& units,
                         const HistogramPass& samples) {
  RenderedGrid rendered;
  rendered.width = rendered.map_width = format.width;
  rendered.height = rendered.map_height = format.height;
  rendered.settings = settings;
  rendered.legend = settings.legend;
  rendered.ramp = settings.ramp;
  rendered.stretch = settings.stretch;
  rendered.units = units;
  rendered.extent = extent;
  rendered.alpha = settings.alpha();
  rendered.no_data = settings.no_data;
  rendered.title = LegendTitle(settings.title, units);
  rendered.least_margin_width = settings.least_margin_width;
  rendered.least_picture_height = settings.least_picture_height;
  rendered.shade = settings.shade;
  if (settings.shade) rendered.shade_geometry = GridShadeGeometry(*settings.shade, extent, format);
  rendered.own = own.value_or(kNoSampleRange);
  // Without a valid sample the grid's own range is the inverted pair: a table without entries.
  ValueRange painted = rendered.own;
  ValueRange sample_range = own.value_or(ColorTable::kInt16Values);
  ValueScale scale = steps.scale;
  if (steps.by_value) {
    const std::optional<RealRange> values =
        settings.values ? settings.values : OwnPaintValues(own_values, settings.own_rule, samples);
    if (values) {
      const ScaledRange scaled = RealPaintScale(*values, settings.least_decimals, settings.ramp);
      scale = scaled.scale;
      painted = scaled.range;
      if (own_values) {
        const SampleSteps chosen{scale, true};
        rendered.own = ValueRange{ScaledSample(own_values->min, chosen),
                                  ScaledSample(own_values->max, chosen)};
        sample_range = rendered.own;
      }
    }
  } else if (settings.range) {
    painted = *settings.range;
  } else if (const auto found = OwnPaintRange(own, settings.own_rule, samples)) {
    painted = *found;
  }
  ColorTable table(painted, settings.ramp, format.height, sample_range, settings.stretch, scale);
  // No table (count 0): a white image, no colour table file, no legend.
  if (table.count() != 0) rendered.table.emplace(std::move(table));
  if (settings.legend == LegendStyle::kBar && rendered.table && rendered.table->count() > 0) {
    const ColorBar bar = GridColorBar(rendered);
    rendered.width += bar.width();
    rendered.height = bar.picture_height();
  } else if (settings.legend == LegendStyle::kBar) {
    // No bar to show: a white margin when the picture must be as large as others.
    rendered.width += settings.least_margin_width;
    rendered.height = std::max(rendered.height, settings.least_picture_height);
  }
  return rendered;
}

RenderedGrid RenderGrid(const GridView& view, const RenderSettings& settings,
                        const std::optional<MapExtent>& extent, const std::string& units) {
  const GridView grid = view.InSteps(StepsFor(view.format(), settings));
  const GridFormat& format = grid.format();
  const bool by_value = grid.steps().by_value;
  RenderedGrid rendered =
      StartRender(format, grid.steps(), by_value ? std::nullopt : grid.OwnRange(),
                  by_value ? grid.OwnValues() : std::nullopt, settings, extent, units,
                  [&grid](SampleHistogram& histogram) { histogram.Add(grid); });
  auto image = std::make_unique<Bitmap>(rendered.width, rendered.height);
  if (rendered.table && rendered.table->count() > 0) {
    const GridView painted = PaintedView(grid, rendered);
    PaintMap(painted, rendered, settings, *image);
    if (rendered.shade) {
      ShadeMapRows(painted, 0, format.height, 0, format.height, *rendered.shade,
                   rendered.shade_geometry, *image, 0);
    }
    if (settings.legend == LegendStyle::kClassic) {
      DrawLegend(*image, *rendered.table, rendered.own.min, rendered.own.max, rendered.title);
    } else if (settings.legend == LegendStyle::kBar) {
      const ColorBar bar = GridColorBar(rendered);
      std::vector<Pixel> margin;
      bar.DrawRows(0, image->height(), margin);
      for (int y = 0; y < image->height(); ++y) {
        ComposePictureRow(image->ScanLine(y), format.width,
                          margin.data() + std::size_t(y) * std::size_t(bar.width()), bar.width(),
                          image->ScanLine(y));
      }
    }
  }
  rendered.picture = std::make_unique<WholePicture>(std::move(image));
  return rendered;
}

std::uint64_t PictureBytes(const GridFormat& format) {
  return std::uint64_t(format.sample_count()) * sizeof(Pixel);
}

std::string SizeText(std::uint64_t bytes) {
  const struct {
    double unit;
    const char* name;
  } kUnits[] = {{1e9, "GB"}, {1e6, "MB"}, {1e3, "KB"}};
  for (const auto& unit : kUnits) {
    const double value = static_cast<double>(bytes) / unit.unit;
    if (value < 1) continue;
    // Three significant digits, without trailing zeros: "1.02 GB", "1.6 GB", "1 GB", "420 MB".
    char number[48];
    std::snprintf(number, sizeof number,
                  value < 10    ? "%.2f"
                  : value < 100 ? "%.1f"
                                : "%.0f",
                  value);
    std::string text = number;
    if (text.find('.') != text.npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    return text + " " + unit.name;
  }
  return std::to_string(bytes) + " bytes";
}

bool GridFarTooShort(const GridFormat& format, std::uint64_t present) {
  const std::uint64_t whole = format.sample_count();
  return present < whole && present < whole - present &&
         whole - present > kStandardGrid.sample_count();
}

namespace {

// "the 1000000 x 1000000 samples its header describes"
std::string DescribedSamples(const GridFormat& format) {
  return Format("the %d x %d samples its header describes", {format.width, format.height});
}

}  // namespace

void CheckGridFileSize(const GridFormat& format, std::uint64_t file_bytes) {
  if (format.storage == SampleStorage::kAscii) {
    // Every number but the last takes a character and a separator.
    const std::uint64_t most = file_bytes / 2 + file_bytes % 2;
    if (GridFarTooShort(format, most)) {
      throw GridRefusedError("the grid file holds " + std::to_string(file_bytes) +
                             " bytes, room for at most " + std::to_string(most) +
                             " numbers: fewer than half of " + DescribedSamples(format));
    }
    return;
  }
  if (GridFarTooShort(format, file_bytes / format.sample_bytes())) {
    throw GridRefusedError("the grid file holds " + std::to_string(file_bytes) +
                           " bytes, fewer than half of the " + std::to_string(format.file_bytes()) +
                           " bytes of " + DescribedSamples(format));
  }
}

void CheckGridSamplesRead(const GridFormat& format, std::uint64_t samples) {
  if (GridFarTooShort(format, samples)) {
    throw GridRefusedError("the grid file holds " + std::to_string(samples) +
                           " numbers, fewer than half of " + DescribedSamples(format));
  }
}

}  // namespace tavrel
