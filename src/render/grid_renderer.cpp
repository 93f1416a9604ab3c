#include "render/grid_renderer.h"

#include <vector>

#include "platform/locked_file.h"
#include "render/grid_outputs.h"
#include "render/legend.h"

namespace tavrel {

void PaintRows(const GridView& grid, const ColorTable& table, int first_row, int row_count,
               Bitmap& image, ColorValue no_data) {
  const int width = grid.format().width;
  const Pixel blank = PixelFromColor(no_data);
  std::vector<std::int32_t> samples(static_cast<std::size_t>(width));
  for (int y = first_row; y < first_row + row_count; ++y) {
    const int present = grid.DecodeRow(y, samples.data());
    if (present == 0) break;  // a short file: the rest stays white
    Pixel* row = image.ScanLine(y);
    for (int x = 0; x < present; ++x) {
      const std::int32_t s = samples[static_cast<std::size_t>(x)];
      row[x] = s == kNoSample ? blank : PixelFromColor(table.Color(s));
    }
  }
}

RenderedGrid BlankGrid(const GridFormat& format) {
  RenderedGrid rendered;
  rendered.width = format.width;
  rendered.height = format.height;
  rendered.image = std::make_unique<Bitmap>(format.width, format.height);
  return rendered;
}

std::string LegendTitle(const std::string& title, const std::string& units) {
  static constexpr std::string_view kUnits = "{units}";
  std::string text = title;
  for (std::size_t at = text.find(kUnits); at != text.npos;
       at = text.find(kUnits, at + units.size())) {
    text.replace(at, kUnits.size(), units);
  }
  return text;
}

RenderedGrid StartRender(const GridFormat& format, const std::optional<ValueRange>& own,
                         const RenderSettings& settings, const std::optional<MapExtent>& extent,
                         const std::string& units, const HistogramPass& samples) {
  RenderedGrid rendered;
  rendered.width = format.width;
  rendered.height = format.height;
  rendered.extent = extent;
  rendered.alpha = settings.alpha();
  rendered.no_data = settings.no_data;
  rendered.title = LegendTitle(settings.title, units);
  rendered.compression = settings.compression;
  rendered.thumbnail = settings.thumbnail;
  rendered.own = own.value_or(ValueRange{AutoRangeValue, -AutoRangeValue});
  // Without a valid sample the grid's own range is the inverted pair: a table without entries.
  const ValueRange painted =
      settings.range ? *settings.range
                     : OwnPaintRange(own, settings.own_rule, samples).value_or(rendered.own);
  ColorTable table(painted, settings.ramp, format.height, own.value_or(ColorTable::kInt16Values));
  // No table (count 0): a white image, no colour table file, no legend.
  if (table.count() != 0) rendered.table.emplace(std::move(table));
  return rendered;
}

RenderedGrid RenderGrid(const GridView& grid, const RenderSettings& settings,
                        const std::optional<MapExtent>& extent, const std::string& units) {
  const GridFormat& format = grid.format();
  RenderedGrid rendered = StartRender(format, grid.OwnRange(), settings, extent, units,
                                      [&grid](SampleHistogram& histogram) { histogram.Add(grid); });
  rendered.image = std::make_unique<Bitmap>(format.width, format.height);
  if (rendered.table && rendered.table->count() > 0) {
    PaintRows(grid, *rendered.table, 0, format.height, *rendered.image, settings.no_data);
    DrawLegend(*rendered.image, *rendered.table, rendered.own.min, rendered.own.max,
               rendered.title);
  }
  return rendered;
}

RenderSettings WindowSettings(std::int32_t min, std::int32_t max, const ColorPair& colors) {
  RenderSettings settings;
  if (min != AutoRangeValue || max != -AutoRangeValue) settings.range = ValueRange{min, max};
  settings.ramp = LinearRamp{colors};
  return settings;
}

bool RenderGridFile(const std::string& path, std::int32_t min, std::int32_t max,
                    const ColorPair& colors, const GridDescription& description) {
  const RenderSettings settings = WindowSettings(min, max, colors);
  if (settings.range) CheckColorRange(settings.range->min, settings.range->max);
  RenderedGrid rendered;
  {
    const std::optional<LockedFile> file = LockedFile::TryOpen(path);
    std::optional<GridData> grid;
    try {
      if (file) grid = GridData::Read(*file, description.format);
    } catch (const IoError&) {
      // Unreadable, or changed while it was read: treated as a grid that cannot be opened.
    } catch (const ConvertError&) {
      // An ascii grid that does not read as numbers: the same.
    }
    rendered = grid ? RenderGrid(grid->view(), settings, description.extent, description.units)
                    : BlankGrid(description.format);
  }
  const GridOutputs outputs = WriteGridOutputs(path, rendered);
  // A colour table that cannot be written fails the conversion, as the window reports it.
  if (outputs.failed == ".colors") throw IoError::FromErrno(outputs.error);
  return outputs.written;
}

}  // namespace tavrel
