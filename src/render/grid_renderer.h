#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mapped_file.h"
#include "render/colour_ramp.h"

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
// opened, locked, or mapped, or whose range gives no table, still gives a white PNG. Returns
// the PNG writer's result. Throws RangeError for a range too wide for a colour table (before
// anything is written), IoError when the ".colors" file fails (then no PNG is written), and
// OutOfMemoryError. REQUIRES: the PNG library is bound; a QGuiApplication exists.
bool RenderGridFile(const std::string& path, std::int32_t min, std::int32_t max,
                    const ColorPair& colours);

// As RenderGridFile, writing the same files, for a grid the caller has opened (MappedFile::Open
// with at most GridBytes), so that the caller can tell a grid that cannot be read apart. The
// mapping is released before the PNG is written. Any number of threads may convert different
// grids at once.
bool RenderOpenedGrid(const std::string& path, MappedFile grid, std::int32_t min, std::int32_t max,
                      const ColorPair& colours);

}  // namespace tavrel
