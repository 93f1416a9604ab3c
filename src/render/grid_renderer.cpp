/*
 * Settles what a grid's picture looks like before its rows are painted: the range and steps of its
 * colour table, its titles, and the picture's size. StartRender fills a RenderedGrid in a fixed
 * order, since the colour bar and then the map title are measured from the fields already set.
 * RenderGrid takes a grid held in memory, puts its samples in the steps the settings call for and
 * hands it to RenderRows. PaintedRange reads the range back from the finished table, and BlankGrid
 * makes a picture without any table.
 */
#include "render/grid_renderer.h"

#include <algorithm>
#include <vector>

#include "render/color_bar.h"
#include "render/grid_stream.h"
#include "render/map_title.h"
#include "render/real_scale.h"

namespace tavrel {

RenderedGrid BlankGrid(const GridFormat& format) {
  RenderedGrid rendered;
  rendered.width = rendered.map_width = format.width;
  rendered.height = rendered.map_height = format.height;
  rendered.picture =
      std::make_unique<WholePicture>(std::make_unique<Bitmap>(format.width, format.height));
  return rendered;
}

// Puts `units` in place of each "{units}". With empty units the mark goes, along with a bracket
// pair directly around it and the blanks it would leave behind: "Height ({units})" becomes
// "Height".
std::string LegendTitle(const std::string& title, const std::string& units) {
  static constexpr std::string_view kUnits = "{units}";
  std::string text = title;
  for (std::size_t at = text.find(kUnits); at != text.npos;
       at = text.find(kUnits, at + units.size())) {
    // The search resumes after the inserted text, so units that themselves contain "{units}" are
    // not expanded again and the loop ends.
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
    // At the start of the text the blanks after the mark go instead: "{units} depth" becomes
    // "depth".
    if (from == 0) {
      while (to < text.size() && text[to] == ' ') ++to;
    }
    text.erase(from, to - from);
    at = from;
  }
  return text;
}

std::optional<ValueRange> PaintedRange(const RenderedGrid& grid) {
  if (!grid.table || grid.table->count() <= 0) return std::nullopt;
  return ValueRange{grid.table->range_min(), grid.table->range_max()};
}

// A grid painted by value heeds `values` and ignores `range`; other grids do the reverse, as in
// StartRender.
bool PaintsOwnRange(const GridFormat& format, const RenderSettings& settings) {
  return StepsFor(format, settings).by_value ? !settings.values : !settings.range;
}

RenderedGrid StartRender(const GridFormat& format, const SampleSteps& steps,
                         const std::optional<ValueRange>& own,
                         const std::optional<RealRange>& own_values, const RenderSettings& settings,
                         const std::optional<MapExtent>& extent, const std::string& units,
                         const HistogramPass& samples, bool holds_no_data) {
  RenderedGrid rendered;
  rendered.map_width = format.width;
  rendered.map_height = format.height;
  // Set before the sizes below, which depend on it; zero or a negative scale counts as 1.
  rendered.scale = std::clamp(settings.scale, 1, kMostPictureScale);
  rendered.width = rendered.map_pixel_width();
  rendered.height = rendered.map_pixel_height();
  rendered.settings = settings;
  rendered.units = units;
  rendered.extent = extent;
  rendered.alpha = settings.alpha();
  rendered.title = LegendTitle(settings.title, units);
  rendered.map_title = LegendTitle(settings.map_title, units);
  rendered.holds_no_data = holds_no_data;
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
        // The scale may have changed, so the grid's own range is converted to it too; otherwise
        // own and painted ranges would be in different steps.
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
    // This replaces the height, so the title's rows can only be added afterwards.
    rendered.height = bar.picture_height();
  } else if (settings.legend == LegendStyle::kBar) {
    // No bar to show: a white margin when the picture must be as large as others.
    rendered.width += settings.least_margin_width;
    rendered.height = std::max(rendered.height, settings.least_picture_height);
  }
  // The map title's rows above the map and its margin.
  if (!rendered.map_title.empty()) {
    rendered.map_top = GridMapTitle(rendered).height();
    rendered.height += rendered.map_top;
  }
  return rendered;
}

RenderedGrid RenderGrid(const GridView& view, const RenderSettings& settings,
                        const std::optional<MapExtent>& extent, const std::string& units) {
  // Samples must be in the same steps StartRender builds the table from, hence StepsFor with the
  // same settings.
  return RenderRows(std::make_shared<HeldGrid>(view.InSteps(StepsFor(view.format(), settings)),
                                               GridFill{view.sample_count(), false}),
                    settings, extent, units);
}

}  // namespace tavrel
