#include "outputs/color_table_file.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/file_system.h"

namespace tavrel {

namespace {

// Room for a line: a value of up to 20 digits, a sign, a point and the most decimals or zeros,
// then " = #RRGGBB".
constexpr std::size_t kLineRoom = 24 + kMostRealDecimals + 16;

// "%d = #%2.2X%2.2X%2.2X" into `line` (the value in the table's steps), written out by hand: a
// table may have millions of lines. Returns the line's length.
std::size_t FormatLine(std::int32_t value, const ValueScale& scale, ColorValue color,
                       char (&line)[kLineRoom]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* end = WriteDecimal(line, scale.origin + value, scale.decimals);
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

void WriteLine(TextWriter& file, std::int32_t value, const ValueScale& scale, ColorValue color) {
  char line[kLineRoom];
  file.WriteLine(std::string_view(line, FormatLine(value, scale, color, line)));
}

}  // namespace

void WriteColorTableFile(const std::string& file_path, const ColorTable& table,
                         TextWriter::Create create) {
  TextWriter file(file_path, create);
  table.ForEachEntry([&file, &scale = table.scale()](std::int32_t value, ColorValue color) {
    WriteLine(file, value, scale, color);
  });
  file.Close();
}

void WriteColorTable(const std::string& grid_path, const ColorTable& table) {
  WriteColorTableFile(grid_path + ".colors", table, TextWriter::Create::kReplace);
}

bool ColorTableFileMatches(const std::string& file_path, const ColorTable& table) {
  const std::optional<std::uint64_t> size = FileSize(file_path);
  const std::int32_t count = std::max(table.count(), 0);
  if (!size ||
      *size != ColorTableFileBytes(table.range_min(), table.range_min() + count, table.scale())) {
    return false;
  }
  try {
    TextReader file(file_path);
    bool same = true;
    std::string got;
    table.ForEachEntry([&](std::int32_t value, ColorValue color) {
      if (!same) return;
      char line[kLineRoom];
      same = file.ReadLine(got) &&
             got == std::string_view(line, FormatLine(value, table.scale(), color, line));
    });
    return same;
  } catch (const IoError&) {
    return false;
  }
}

std::uint64_t ColorTableFileBytes(std::int32_t min, std::int32_t max, const ValueScale& scale) {
  // A line is the value's digits, a sign when negative, " = #RRGGBB" and CR LF: digits + 12.
  // With decimals, a point more and at least decimals + 1 digits ("0.05"); with negative ones,
  // as many zeros after the digits of a value other than 0. The lines run from min to max - 1,
  // their values counted from the origin; they are counted by the number of digits.
  const int decimals = scale.decimals;
  const std::int64_t first = scale.origin + min;
  const std::int64_t last = scale.origin + std::int64_t{max} - 1;
  std::uint64_t bytes = 0;
  std::int64_t low = 0;  // the least magnitude with `digits` digits
  std::int64_t top = 10;
  for (int digits = 1; digits <= 17; ++digits, low = top, top *= 10) {
    const auto count = [&](std::int64_t from, std::int64_t to) -> std::uint64_t {
      from = std::max(from, first);
      to = std::min(to, last);
      return from <= to ? static_cast<std::uint64_t>(to - from + 1) : 0;
    };
    const int shown = decimals == 0  ? digits
                      : decimals < 0 ? digits - decimals
                                     : std::max(digits, decimals + 1) + 1;
    bytes +=
        count(std::max<std::int64_t>(low, 1), top - 1) * static_cast<std::uint64_t>(shown + 12);
    bytes +=
        count(-(top - 1), -std::max<std::int64_t>(low, 1)) * static_cast<std::uint64_t>(shown + 13);
  }
  // Zero: one digit, or "0.000".
  if (first <= 0 && last >= 0)
    bytes += static_cast<std::uint64_t>(decimals > 0 ? decimals + 2 : 1) + 12;
  return bytes;
}

void CheckColorTableFileRange(const ValueRange& range, const RampSpec& ramp,
                              const ValueScale& scale) {
  const std::int64_t lines =
      std::int64_t{range.max} - range.min + (RampCoversTop(ramp) && range.max >= range.min ? 1 : 0);
  if (lines <= kMostColorTableLines) return;
  throw RangeError("The value range " + scale.Text(range.min) + " to " + scale.Text(range.max) +
                   " is too wide for a .colors file: " + std::to_string(lines) +
                   " lines, at most " + std::to_string(kMostColorTableLines));
}

}  // namespace tavrel
