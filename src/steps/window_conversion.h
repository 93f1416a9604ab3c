#pragma once

#include <cstdint>
#include <string>

#include "convert/grid_conversion.h"
#include "grid/grid.h"
#include "outputs/grid_outputs.h"
#include "render/color_ramp.h"
#include "render/grid_renderer.h"
#include "render/render_settings.h"

namespace tavrel {

// The pair (AutoRangeValue, -AutoRangeValue) asks the window's conversion for the grid's own
// range; the legend shows it as a grid's own range when the grid has no valid sample.
constexpr std::int32_t AutoRangeValue = kNoSampleRange.min;

// The window's conversion: the grid at `path`, as `grid` describes it, into `path` + ".colors" and
// `path` + ".png" (as WriteGridOutputs writes them) painted over min..max, or the grid's own
// range for the auto-range pair, from `colors` to its end colour: ConvertGridFile under
// WindowPolicy, told as the window tells it. A grid that cannot be opened,
// locked or read whole (one that changes while it is read included) gives a white PNG. Returns
// whether the outputs were saved, and which one failed when not (then none is put in place).
// Throws GridRefusedError before anything is written: for a picture over kLargestWindowPicture
// before the grid is opened, for a file far shorter than its header describes before it is read
// (an ascii grid once read); RangeError before anything is written (a range too wide for a
// colour table or its file: before the grid is opened, but for its own range); and IoError when
// the colour table file fails. REQUIRES: the PNG library is bound.
GridOutputs RenderGridFile(const std::string& path, std::int32_t min, std::int32_t max,
                           const ColorPair& colors,
                           const GridDescription& grid = GridDescription{});

// The settings of the window's range pair and colours.
RenderSettings WindowSettings(std::int32_t min, std::int32_t max, const ColorPair& colors);

// How the window converts a grid (ConvertGridFile): a picture over kLargestWindowPicture and a
// range too wide are refused before the grid is opened, a grid that cannot be read gives a white
// picture, every grid is held whole, and a grid is never waited for nor stopped.
ConversionPolicy WindowPolicy();

}  // namespace tavrel
