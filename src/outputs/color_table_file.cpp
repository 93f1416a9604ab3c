#include "outputs/color_table_file.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/errors.h"
#include "platform/file_system.h"

namespace tavrel {

namespace {

// "%d = #%2.2X%2.2X%2.2X" into `line` (the value with the table's decimals), written out by
// hand: a table may have millions of lines. Returns the line's length.
std::size_t FormatLine(std::int32_t value, int decimals, ColorValue color, char (&line)[48]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* end = WriteDecimal(line, value, decimals);
  *end++ = ' ';
  *end++ = '=';
  *end++ = ' ';
  *end++ = '#';
  for (const std::uint8_t byte : {GetRValue(color), GetGValue(color), GetBValue(color)}) {
    *end++ = kHex[byte >> 4];
    *end++ = kHex[byte & 0xF];
  }
  return static_cast<std::size_t>(end - line);
}

void WriteLine(TextWriter& file, std::int32_t value, int decimals, ColorValue color) {
  char line[48];
  file.WriteLine(std::string_view(line, FormatLine(value, decimals, color, line)));
}

}  // namespace

void WriteColorTableFile(const std::string& file_path, const ColorTable& table,
                         TextWriter::Create create) {
  TextWriter file(file_path, create);
  table.ForEachEntry([&file, decimals = table.decimals()](std::int32_t value, ColorValue color) {
    WriteLine(file, value, decimals, color);
  });
  file.Close();
}

void WriteColorTable(const std::string& grid_path, const ColorTable& table) {
  WriteColorTableFile(grid_path + ".colors", table, TextWriter::Create::kReplace);
}

bool ColorTableFileMatches(const std::string& file_path, const ColorTable& table) {
  const std::optional<std::uint64_t> size = FileSize(file_path);
  const std::int32_t count = std::max(table.count(), 0);
  if (!size || *size != ColorTableFileBytes(table.range_min(), table.range_min() + count,
                                            table.decimals())) {
    return false;
  }
  try {
    TextReader file(file_path);
    bool same = true;
    std::string got;
    table.ForEachEntry([&](std::int32_t value, ColorValue color) {
      if (!same) return;
      char line[48];
      same = file.ReadLine(got) &&
             got == std::string_view(line, FormatLine(value, table.decimals(), color, line));
    });
    return same;
  } catch (const IoError&) {
    return false;
  }
}

std::uint64_t ColorTableFileBytes(std::int32_t min, std::int32_t max, int decimals) {
  // A line is the value's digits, a sign when negative, " = #RRGGBB" and CR LF: digits + 12.
  // With decimals, a point more and at least decimals + 1 digits ("0.05"). The lines run from
  // min to max - 1; they are counted by the number of digits.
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
    const int shown = decimals == 0 ? digits : std::max(digits, decimals + 1) + 1;
    bytes += count(low, top - 1) * static_cast<std::uint64_t>(shown + 12);
    bytes +=
        count(-(top - 1), -std::max<std::int64_t>(low, 1)) * static_cast<std::uint64_t>(shown + 13);
  }
  return bytes;
}

}  // namespace tavrel
