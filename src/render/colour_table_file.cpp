/*
 * Writes an array of colours as text, one line per entry, opening the file before the loop so that
 * a count of zero or less still creates it.
 */
#include "render/colour_table_file.h"

#include "platform/format.h"
#include "platform/text_file.h"

namespace tavrel {

void WriteColorTable(const std::string& grid_path, std::int32_t range_min, const ColorValue* table,
                     std::int32_t count) {
  TextWriter file(grid_path + ".colors");
  for (std::int32_t i = 0; i < count; ++i) {
    const ColorValue c = table[i];
    file.WriteLine(
        Format("%d = #%2.2X%2.2X%2.2X", {range_min + i, GetRValue(c), GetGValue(c), GetBValue(c)}));
  }
  file.Close();
}

}  // namespace tavrel
