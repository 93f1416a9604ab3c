#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/locked_file.h"
#include "render/color_ramp.h"

namespace tavrel {

constexpr int GridWidth = 1380;
constexpr int GridHeight = 1450;
constexpr std::int16_t NoDataValue = -9999;
// The bytes a whole grid holds; the renderer reads no more than that.
constexpr std::size_t GridBytes = std::size_t{GridWidth} * GridHeight * 2;
// The pair (AutoRangeValue, -AutoRangeValue) asks for the grid's own range.
constexpr std::int32_t AutoRangeValue = 268435455;

// The "Software" text stored in every PNG the renderer writes.
inline constexpr const char* kSoftwareText = "https://tavrel.example.org/";

// Converts the grid at `path` (1380 x 1450 signed 16-bit little-endian samples, -9999 for no
// data) into `path` + ".png", painted through the colour ramp of min..max (or of the grid's own
// range for the auto-range pair), with `path` + ".colors" and a legend. A grid that cannot be
// opened, locked or read whole (one that changes while it is read included), or whose range
// gives no table, still gives a white PNG. Each output is written under a temporary name and
// both are moved onto their names together once the PNG is whole: an output that fails leaves
// the earlier files as they were, and no link under an output's name is ever followed. Returns
// true when the PNG was saved. Throws RangeError for a range too wide for a colour table
// (before anything is written) and IoError when the ".colors" file fails (then no output is
// put in place). Memory does not grow with the range. REQUIRES: the PNG library is bound; a
// QGuiApplication exists.
bool RenderGridFile(const std::string& path, std::int32_t min, std::int32_t max,
                    const ColorPair& colors);

// What became of one grid's outputs.
struct GridOutputs {
  bool written = false;  // the PNG, and the colour table when the range gave one, are in place
  std::string failed;    // when not: the output that failed, ".colors" or ".png"
  int error = 0;         // and the system's error code of that failure, 0 when unknown
};

// As RenderGridFile, writing the same files in the same way, for a grid the caller has opened,
// so that the caller can tell a grid that cannot be read apart. The grid is let go before the
// PNG is written. Throws IoError when the grid cannot be read whole or changed while it was
// read (nothing is written then), RangeError as RenderGridFile; an output's failure is the
// result's. Any number of threads may convert different grids at once.
GridOutputs RenderOpenedGrid(const std::string& path, LockedFile grid, std::int32_t min,
                             std::int32_t max, const ColorPair& colors);

}  // namespace tavrel
