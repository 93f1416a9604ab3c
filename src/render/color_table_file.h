#pragma once

#include <cstdint>
#include <string>

#include "platform/color.h"
#include "platform/text_file.h"

namespace tavrel {

// Writes a colour table file one entry at a time, so that a table of any length needs no
// memory: the line "<value> = #RRGGBB" for each entry, each ended by CR LF. Throws IoError
// when the file cannot be created, written or closed. One thread at a time.
class ColorTableWriter {
 public:
  ColorTableWriter(const std::string& file_path, TextWriter::Create create);
  void Add(std::int32_t value, ColorValue color);
  void Close() { file_.Close(); }

 private:
  TextWriter file_;
};

// The size in bytes of the colour table file of the range min..max.
std::uint64_t ColorTableFileBytes(std::int32_t min, std::int32_t max);

// Writes `grid_path` + ".colors": for i = 0 .. count - 1 the line "<min + i> = #RRGGBB" with
// entry i's bytes, each line ended by CR LF; an existing file is replaced. For count < 0 the
// file is created empty. Throws IoError when the file cannot be created, written or closed.
void WriteColorTable(const std::string& grid_path, std::int32_t range_min, const ColorValue* table,
                     std::int32_t count);

}  // namespace tavrel
