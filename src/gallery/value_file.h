#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tavrel {

class CellProbe;  // view/cell_probe.h

// The most cells a grid may have for the page to keep its values: 16 Mi cells (four times a
// standard grid's eight). A larger grid's picture tells column, row and map position only, so
// that the page and its memory stay bounded.
inline constexpr std::size_t kMostValueCells = std::size_t{16} << 20;

// The value script of page entry `id`, the grid at `grid_path` as `probe` found it (its header,
// its legend): one call
//   tavrelValues(id, {"w":..,"h":..,"t":"i16",...}, "<base64 of zlib data>")
// holding, compressed, every value the file holds read by the reading code the conversion uses
// (binary samples as their type holds them, an ascii grid's numbers as written), which cells
// are no data, which pixels the legend covers (when the picture has the `classic` legend in its
// corner), and the map X and Y texts of each column and row
// (as the viewer writes them) when the header gives an extent. Loaded by a <script> element, it
// works from file:// as from a server. Empty when the header does not read or the grid has more
// than kMostValueCells cells. Throws IoError, ConvertError (an ascii grid's bad number) and
// OutOfMemoryError. Any number of threads may make different grids' scripts.
std::optional<std::string> ValueScript(int id, const std::string& grid_path, const CellProbe& probe,
                                       bool classic);

}  // namespace tavrel
