#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "grid/grid.h"
#include "grid/value_range.h"
#include "platform/color.h"
#include "platform/named_values.h"
#include "render/color_ramp.h"
#include "render/hillshade.h"
#include "render/stretch.h"

namespace tavrel {

// The largest scale a picture is painted at (RenderSettings::scale).
inline constexpr int kMostPictureScale = 16;

// Percentiles in millionths of a percent (2.5 % is 2'500'000), so ranks are exact.
struct Percentiles {
  std::int64_t low = 0;
  std::int64_t high = 0;
  static constexpr std::int64_t kWhole = 100'000'000;  // 100 %
};

// How a grid painted over its own range finds it: its extremes, or the percentiles of its
// valid samples; then, when `symmetric`, widened to -m..m about zero.
struct OwnRangeRule {
  std::optional<Percentiles> percentiles;
  bool symmetric = false;
};

// What a picture shows beside its map: the window's legend drawn into its lower left corner, a
// colour bar in a margin right of the map, or nothing.
enum class LegendStyle { kClassic, kBar, kNone };
inline constexpr NamedValue<LegendStyle> kLegendStyleNames[] = {
    {"classic", LegendStyle::kClassic}, {"bar", LegendStyle::kBar}, {"none", LegendStyle::kNone}};

// How grids are painted: over which range, through which ramp, no data in which colour, and
// the legend's title. How their files are written is OutputSettings.
struct RenderSettings {
  std::optional<ValueRange> range;  // empty: each grid over its own range, as `own_rule` finds it
  // The steps samples are painted in, and `range` is in: units of 10^-decimals (a range given
  // with decimals, or whole grids beside real ones); 0: whole values.
  int decimals = 0;
  // Real grids are painted by their values (tavrel-batch's), in steps chosen for the values
  // they are painted over (RealPaintScale); otherwise rounded to whole steps, as the window
  // paints them.
  bool by_value = false;
  // The range of values a grid painted by its values takes instead of `range`; empty: its own
  // values, as `own_rule` finds them. Its steps (RealPaintScale) hold at least `least_decimals`
  // decimals (those of a given range or of a colour file's values).
  std::optional<RealRange> values;
  int least_decimals = 0;
  RampSpec ramp = LinearRamp{};
  OwnRangeRule own_rule;
  ColorValue no_data = kWhite;  // its alpha included
  // The line above the legend; "{units}" stands for the header's value units. Empty: none.
  std::string title;
  // A title in a margin above the map ("{units}" as in `title`); empty: none, no margin.
  std::string map_title;
  // Each cell's pixels along a side: the map N times as large, its legend drawn at N times the
  // size (not enlarged).
  int scale = 1;
  LegendStyle legend = LegendStyle::kClassic;
  Stretch stretch = Stretch::kLinear;  // how values spread over the ramp
  std::optional<ShadeOptions> shade;   // shaded relief over the colours, when asked for
  // A picture with a colour bar is at least this large: its margin's columns and its rows (a
  // film's frames take the largest of theirs, so that they are of one size, a frame without a
  // bar a white margin); 0: its own.
  int least_margin_width = 0;
  int least_picture_height = 0;

  // Whether the images carry an alpha channel.
  bool alpha() const { return GetAValue(no_data) != 255 || RampHasAlpha(ramp); }
};

// The steps a grid of `format` has its samples placed in under `settings`, as its table counts
// them: whole samples in units of 10^-decimals, a real grid painted by its values by them (in
// the steps its range takes once known).
inline SampleSteps StepsFor(const GridFormat& format, const RenderSettings& settings) {
  return {ValueScale{settings.decimals, 0},
          settings.by_value && format.sample_type == SampleType::kFloat32};
}

}  // namespace tavrel
