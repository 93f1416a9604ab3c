#pragma once

#include <cstdint>
#include <string>

#include "platform/text_file.h"
#include "render/color_table.h"

namespace tavrel {

// Writes `table` as a colour table file at `file_path`: for each entry, in increasing order of
// value, the line "<value> = #RRGGBB", each ended by CR LF (the value in the table's steps,
// "-0.250": its colour paints values from it up to the next line's value), one entry at a time (a
// table of any length needs no memory); a table without entries gives an empty file. Throws IoError
// when the file cannot be created, written or closed.
void WriteColorTableFile(const std::string& file_path, const ColorTable& table,
                         TextWriter::Create create);

// Writes `grid_path` + ".colors" from `table`, replacing an existing file.
void WriteColorTable(const std::string& grid_path, const ColorTable& table);

// Whether the file at `file_path` holds exactly what WriteColorTableFile writes for `table`
// (false when it cannot be read).
bool ColorTableFileMatches(const std::string& file_path, const ColorTable& table);

// The size in bytes of the colour table file of the range min..max (its lines min to max - 1),
// its values shown in the steps of `scale`.
std::uint64_t ColorTableFileBytes(std::int32_t min, std::int32_t max, const ValueScale& scale = {});

// The most lines a colour table file holds, some 1.4 GB of them: a colour table may have more
// entries (CheckColorRange), but a text file of a line each is past any use.
inline constexpr std::int64_t kMostColorTableLines = std::int64_t{1} << 26;

// Throws RangeError ("The value range 9999 to 100000001 is too wide for a .colors file:
// 99990002 lines, at most 67108864") when the colour table file of `range` in the steps of
// `scale` through `ramp` (a line per value, the top one too for a ramp that covers it) would hold
// more than kMostColorTableLines lines. Checked before any grid is painted over the range.
void CheckColorTableFileRange(const ValueRange& range, const RampSpec& ramp,
                              const ValueScale& scale = {});

}  // namespace tavrel
