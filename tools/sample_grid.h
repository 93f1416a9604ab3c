#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grid/grid.h"

namespace tavrel::tools {

// A deterministic terrain-like grid of the standard format (kStandardGrid): smooth hills and
// valleys, an irregular no-data margin and a few no-data holes. Different `index` values give
// different landscapes and ranges.
std::vector<std::int16_t> MakeSampleGrid(int index);

// The header text of a grid (lines ended by CR LF), with its true minimum and maximum.
std::string MakeSampleHeader(const std::vector<std::int16_t>& grid, const std::string& title);

// Writes "<stem>.img" and "<stem>.doc" into `folder`. Throws std::runtime_error on failure.
void WriteSampleGrid(const std::string& folder, const std::string& stem, int index);

// The same landscape as a grid of any description: its size, sample type (byte samples are
// scaled into 0..254), byte order, storage (ascii: one row a line), no-data value (none:
// no cell without data) and map extent, with a header that says so.
void WriteSampleGrid(const std::string& folder, const std::string& stem, int index,
                     const GridDescription& grid);

}  // namespace tavrel::tools
