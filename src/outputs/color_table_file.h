#pragma once

#include <cstdint>
#include <string>

#include "platform/text_file.h"
#include "render/color_table.h"

namespace tavrel {

// Writes `table` as a colour table file at `file_path`: for each entry, in increasing order of
// value, the line "<value> = #RRGGBB", each ended by CR LF (the value with the table's decimals,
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

// The size in bytes of the colour table file of the range min..max, its values shown with
// `decimals` decimals.
std::uint64_t ColorTableFileBytes(std::int32_t min, std::int32_t max, int decimals = 0);

}  // namespace tavrel
