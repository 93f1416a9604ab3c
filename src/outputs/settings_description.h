#pragma once

#include <optional>
#include <string>

#include "outputs/output_settings.h"
#include "render/render_settings.h"

namespace tavrel {

// A grid's settings as every text that tells them reads them: the plan line
// (batch/plan_lines.cpp), each grid's settings record (SettingsLines, grid_outputs.cpp) and the
// gallery's page. Each is the setting as it is really applied (the ramp painted, the legend
// drawn, the shade laid, the no-data colour that won), made in one place, DescribeSettings, from
// the settings the grid is painted and written with, never from the command line: so the texts
// cannot tell one setting two ways, and a new setting is told by each once it is here.
struct SettingsDescription {
  RampSpec ramp = LinearRamp{};
  Stretch stretch = Stretch::kLinear;
  ColorValue no_data = kWhite;  // its alpha included
  bool alpha = false;           // the pictures carry an alpha channel
  // The legend's line above it, "{units}" as given; each grid's record tells it filled in.
  std::string title;
  LegendStyle legend = LegendStyle::kClassic;  // as drawn (none for the shade alone)
  // A picture with a colour bar at least this large (a film's frames); 0: its own.
  int least_margin_width = 0;
  int least_picture_height = 0;
  std::optional<ShadeOptions> shade;  // its scale as asked (none: each grid's own, auto)
  PngCompression compression = PngCompression::kDefault;
  int thumbnail = 0;          // the thumbnail's longer side; 0: none
  bool legend_files = false;  // the colour bar alone beside each picture that has a table
};

// What `settings` and `output` come to, as the texts tell it.
SettingsDescription DescribeSettings(const RenderSettings& settings, const OutputSettings& output);

// Who reads a text of the settings.
enum class SettingsReader {
  kPlanLine,  // a run's first line: what the run will do, briefly
  kRecord,    // a grid's settings record: every setting, exactly, so that a change of any shows
};

// The shade as the texts tell it, each of its settings once. For the plan line, what the run
// lays: "hillshade standard (horn), light from 315 at 45 degrees, z-factor 1, scale auto
// (111120 where the extent is in degrees, else 1), multiply blend at 1" (the light's settings
// its style does not use and, for the shade alone, the blend left out; numbers at their
// shortest). For the record: "standard horn, azimuth 315, altitude 45, z-factor 1, scale 1,
// multiply blend at 1" and ", the shade alone" (numbers to 17 digits, the scale
// `resolved_scale`, as the grid's cells resolved it).
std::string ShadeText(const ShadeOptions& shade, SettingsReader reader, double resolved_scale = 0);

class ColorTable;  // render/color_table.h

// What a grid's settings record tells of the grid itself, beside the settings.
struct RecordedGrid {
  std::string title;                  // the legend's title, the grid's units filled in
  const ColorTable* table = nullptr;  // its table (none: a grid without one)
  double shade_scale = 1;             // the shade's scale as the grid's cells resolved it
};

// The record's lines of `settings` for `grid`: each setting that is not the default and that the
// grid's other files cannot show (the colour table file shows the range and the ramp's colours),
// one "key: value" line each in a fixed order, so that the same settings always give the same
// bytes. Empty for the defaults.
std::string SettingsLines(const SettingsDescription& settings, const RecordedGrid& grid);

}  // namespace tavrel
