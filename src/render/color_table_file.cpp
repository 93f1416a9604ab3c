#include "render/color_table_file.h"

#include <algorithm>
#include <charconv>

namespace tavrel {

namespace {

// "%d = #%2.2X%2.2X%2.2X", written out by hand: a table may have millions of lines.
void WriteLine(TextWriter& file, std::int32_t value, ColorValue color) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char line[32];
  char* end = std::to_chars(line, line + 12, value).ptr;
  *end++ = ' ';
  *end++ = '=';
  *end++ = ' ';
  *end++ = '#';
  for (const std::uint8_t byte : {GetRValue(color), GetGValue(color), GetBValue(color)}) {
    *end++ = kHex[byte >> 4];
    *end++ = kHex[byte & 0xF];
  }
  file.WriteLine(std::string_view(line, static_cast<std::size_t>(end - line)));
}

}  // namespace

void WriteColorTableFile(const std::string& file_path, const ColorTable& table,
                         TextWriter::Create create) {
  TextWriter file(file_path, create);
  table.ForEachEntry(
      [&file](std::int32_t value, ColorValue color) { WriteLine(file, value, color); });
  file.Close();
}

void WriteColorTable(const std::string& grid_path, const ColorTable& table) {
  WriteColorTableFile(grid_path + ".colors", table, TextWriter::Create::kReplace);
}

std::uint64_t ColorTableFileBytes(std::int32_t min, std::int32_t max) {
  // A line is the value's digits, a sign when negative, " = #RRGGBB" and CR LF: digits + 12.
  // The lines run from min to max - 1; they are counted by the number of digits.
  const std::int64_t first = min;
  const std::int64_t last = std::int64_t{max} - 1;
  std::uint64_t bytes = 0;
  std::int64_t low = 0;  // the least magnitude with `digits` digits
  std::int64_t top = 10;
  for (int digits = 1; digits <= 10; ++digits, low = top, top *= 10) {
    const auto count = [&](std::int64_t from, std::int64_t to) -> std::uint64_t {
      from = std::max(from, first);
      to = std::min(to, last);
      return from <= to ? static_cast<std::uint64_t>(to - from + 1) : 0;
    };
    bytes += count(low, top - 1) * static_cast<std::uint64_t>(digits + 12);
    bytes += count(-(top - 1), -std::max<std::int64_t>(low, 1)) *
             static_cast<std::uint64_t>(digits + 13);
  }
  return bytes;
}

}  // namespace tavrel
