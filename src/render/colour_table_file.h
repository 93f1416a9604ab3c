#pragma once

#include <cstdint>
#include <string>

#include "platform/bitmap.h"

namespace tavrel {

// Writes `grid_path` + ".colors": for i = 0 .. count - 1 the line "<min + i> = #RRGGBB" with
// entry i's bytes, each line ended by CR LF; an existing file is replaced. For count < 0 the
// file is created empty. Throws IoError when the file cannot be created, written or closed.
void WriteColorTable(const std::string& grid_path, std::int32_t range_min, const ColorValue* table,
                     std::int32_t count);

}  // namespace tavrel
