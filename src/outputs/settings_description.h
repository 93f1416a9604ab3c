#pragma once

#include <optional>
#include <string>

#include "outputs/output_settings.h"
#include "render/render_settings.h"

namespace tavrel {

// A grid's settings as every text that tells them reads them: the plan line
// (batch/plan_lines.cpp), each grid's settings record (SettingsLines, grid_outputs.cpp) and the
// gallery's page. They are the settings the grid is painted and written with, as the planner
// resolved them once (the ramp painted, the legend drawn, the shade laid, the no-data colour
// that won; a title's "{units}" as given, each grid's record tells it filled in), never the
// command line: so the texts cannot tell one setting two ways, and a new setting is told by a
// text once the text has its words for it. A view: the settings must outlive it.
struct SettingsDescription {
  const RenderSettings& painted;  // what is painted
  const OutputSettings& written;  // how the files are written
};

// The description of `settings` and `output`, as the texts tell them.
inline SettingsDescription DescribeSettings(const RenderSettings& settings,
                                            const OutputSettings& output) {
  return {settings, output};
}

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
  std::string map_title;              // the title above the map, its units filled in
};

// The record's lines of `settings` for `grid`: each setting that is not the default and that the
// grid's other files cannot show (the colour table file shows the range and the ramp's colours),
// one "key: value" line each in a fixed order, so that the same settings always give the same
// bytes. Empty for the defaults.
std::string SettingsLines(const SettingsDescription& settings, const RecordedGrid& grid);

}  // namespace tavrel
