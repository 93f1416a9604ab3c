#include "grid/grid_header.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "grid/ascii_grid.h"
#include "grid/strict_int.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/text_file.h"

namespace tavrel {

namespace {

constexpr int kMaxGridSide = 1'000'000;

std::string Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

[[noreturn]] void BadLine(const std::string& key, const std::string& value, const char* want) {
  throw ConvertError(ValueTextForMessage(value) + " is not a valid value for " + key + " (" + want +
                     ")");
}

std::optional<double> ParseNumber(const std::string& text) {
  const std::optional<double> value = ParseDecimal(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// A value line's text, and whether it is a minimum's or a maximum's.
struct ValueText {
  bool minimum;
  std::string text;
};

// A grid line: its key as written, and its value.
using HeaderLine = std::pair<std::string, std::string>;

// The lines of a header: its value texts in file order and the last value of each key; and,
// read by Step 1's rules, what tells why it may give no range.
struct HeaderLines {
  std::vector<ValueText> values;
  std::map<std::string, HeaderLine> keys;  // lower-case key: the line
  bool line_feeds = false;                 // a line holds a line feed: lines ended by it alone
  std::optional<std::string> near_min;     // the first line close to a minimum line, not one
  std::optional<std::string> near_max;
};

// Where a value line of any blanks and case ("Min.Value :", "MAX. VALUE:") has its value text:
// just after its colon; npos when `line` holds none of the kind `word` ("min." or "max.").
std::size_t LooseValueStart(std::string_view line, std::string_view word) {
  const std::string lower = Lower(std::string(line));
  const auto skip_blanks = [&](std::size_t pos) {
    while (pos < lower.size() && (lower[pos] == ' ' || lower[pos] == '\t')) ++pos;
    return pos;
  };
  for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
    std::size_t pos = skip_blanks(at + word.size());
    if (lower.compare(pos, 5, "value") != 0) continue;
    pos = skip_blanks(pos + 5);
    if (pos < lower.size() && lower[pos] == ':') return pos + 1;
  }
  return std::string::npos;
}

// How a header's lines are read.
enum class Reading {
  kStep1,      // Step 1's rules: a line ends at CR (or CR LF); the keywords exactly, the value
               // text from the line's 15th character
  kLineFeeds,  // the same, but a line feed ends a line too
  kLenient,    // a line feed ends a line too; any blanks and case about the keywords, the value
               // text after the colon
};

// Takes one line's key and value lines, by Step 1's keyword rules or leniently.
void TakeLine(std::string line, bool lenient, HeaderLines& lines) {
  if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
    const std::string key = Trimmed(std::string_view(line).substr(0, colon));
    std::string lower = Lower(key);
    // Two spellings of one key: the last line of either counts.
    if (lower == "byteorder") lower = "byte order";
    if (lower == "flag def`n") lower = "flag def'n";
    lines.keys[lower] = {key, Trimmed(std::string_view(line).substr(colon + 1))};
  }
  if (lenient) {
    if (const std::size_t start = LooseValueStart(line, "min."); start != std::string::npos) {
      line.erase(0, start);
      lines.values.push_back({true, Trimmed(line)});
    }
    if (const std::size_t start = LooseValueStart(line, "max."); start != std::string::npos) {
      line.erase(0, start);
      lines.values.push_back({false, Trimmed(line)});
    }
    return;
  }
  if (line.find('\n') != std::string::npos) lines.line_feeds = true;
  const auto note_near = [&](const char* keyword, const char* word,
                             std::optional<std::string>& near) {
    if (!near && line.find(keyword) == std::string::npos &&
        LooseValueStart(line, word) != std::string::npos) {
      near = line;
    }
  };
  note_near(kMinKeyword, "min.", lines.near_min);
  note_near(kMaxKeyword, "max.", lines.near_max);
  if (line.find(kMinKeyword) != std::string::npos) {
    line.erase(0, kValueTextStart);
    lines.values.push_back({true, line});
  }
  // Tested on the line as the minimum test left it.
  if (line.find(kMaxKeyword) != std::string::npos) {
    line.erase(0, kValueTextStart);
    lines.values.push_back({false, line});
  }
}

HeaderLines ReadLines(const std::string& path, Reading reading = Reading::kStep1) {
  HeaderLines lines;
  TextReader file(path);
  std::string line;
  const bool lenient = reading == Reading::kLenient;
  while (file.ReadLine(line)) {
    if (reading == Reading::kStep1) {
      TakeLine(std::move(line), false, lines);
      continue;
    }
    std::size_t start = 0;
    for (std::size_t end; (end = line.find('\n', start)) != std::string::npos; start = end + 1) {
      TakeLine(line.substr(start, end - start), lenient, lines);
    }
    if (start < line.size() || start == 0) TakeLine(line.substr(start), lenient, lines);
  }
  return lines;
}

const HeaderLine* Find(const HeaderLines& lines, const char* key) {
  const auto it = lines.keys.find(key);
  return it == lines.keys.end() ? nullptr : &it->second;
}

int Side(const HeaderLines& lines, const char* key, int standard) {
  const auto* line = Find(lines, key);
  if (!line) return standard;
  const std::optional<int> value = ParseBoundedInt(line->second, 1, kMaxGridSide);
  if (!value) BadLine(line->first, line->second, "a whole number from 1 to 1000000");
  return *value;
}

double Number(const HeaderLine& line) {
  const std::optional<double> value = ParseNumber(line.second);
  if (!value) BadLine(line.first, line.second, "a number");
  return *value;
}

// How far from the flag `value`, written as `text`, a real sample may lie and still be the one
// it stands for: half a unit of its last digit, its digits counted as at least the six that a
// float32 is written with ("%g"; GDAL writes seven, "%.7g", both leaving off trailing zeros),
// when the decimal is not a float32 exactly; 0 when it is (-9999, 0.5), for then it was
// written whole.
double FlagSlack(std::string_view text, double value) {
  if (double(static_cast<float>(value)) == value) return 0;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  const std::size_t e = std::min(text.find_first_of("eE"), text.size());
  long long exponent = 0;
  if (e < text.size()) {
    std::string_view digits = text.substr(e + 1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    const std::optional<std::int32_t> parsed = TryStrToInt(digits);
    if (!parsed) return 0;
    exponent = *parsed;
  }
  const std::string_view mantissa = text.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  std::string digits(mantissa.substr(0, point));
  if (point < mantissa.size()) digits += mantissa.substr(point + 1);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  // The powers of ten of the first and the last digit written.
  const long long lead =
      exponent + static_cast<long long>(point) - 1 - static_cast<long long>(first);
  const long long last =
      exponent + static_cast<long long>(point) - static_cast<long long>(digits.size());
  return 0.5 * std::pow(10.0, static_cast<double>(std::min(last, lead - 5)));
}

// Whether a flag value says there is none: "none", or NaN ("nan", "-nan"), which marks no
// sample of a whole type and is no data in a real one anyway.
bool NoFlag(const std::string& value) {
  const std::string lower = Lower(value);
  return lower == "none" || lower == "nan" || lower == "-nan" || lower == "+nan";
}

// Whether a value units line names no unit: empty, or "unspecified" (GDAL's word for none).
bool NoUnit(const std::string& value) { return value.empty() || Lower(value) == "unspecified"; }

// Sets `target` from the word the line `key` gives, if the header has the line: one of
// `words` (any case), or the line cannot hold.
template <typename T>
void Choose(const HeaderLines& lines, const char* key,
            std::initializer_list<std::pair<const char*, T>> words, const char* want, T& target) {
  const auto* line = Find(lines, key);
  if (!line) return;
  const std::string value = Lower(line->second);
  for (const auto& [word, choice] : words) {
    if (value == word) {
      target = choice;
      return;
    }
  }
  BadLine(line->first, line->second, want);
}

// An extent places the grid only when its cells' size and the corner the world file names
// (the centre of the first cell from `low`, or from `high`) are finite: -1e308 to 1e308 is not.
void CheckCells(const HeaderLine& min, const HeaderLine& max, double low, double high, int cells,
                bool from_low) {
  const double size = (high - low) / cells;
  const double corner = from_low ? low + size / 2 : high - size / 2;
  if (std::isfinite(size) && std::isfinite(corner)) return;
  throw ConvertError(ValueTextForMessage(min.second) + " to " + ValueTextForMessage(max.second) +
                     " is not a valid extent for " + min.first + " and " + max.first +
                     " (the size of a cell must be a finite number)");
}

GridDescription Describe(const HeaderLines& lines) {
  GridDescription grid;
  GridFormat& format = grid.format;
  format.width = Side(lines, "columns", kStandardGrid.width);
  format.height = Side(lines, "rows", kStandardGrid.height);
  Choose(lines, "data type",
         {{"byte", SampleType::kUInt8},
          {"integer", SampleType::kInt16},
          {"real", SampleType::kFloat32}},
         "byte, integer or real", format.sample_type);
  Choose(lines, "file type", {{"binary", SampleStorage::kBinary}, {"ascii", SampleStorage::kAscii}},
         "binary or ascii", format.storage);
  Choose(lines, "byte order",
         {{"little_endian", ByteOrder::kLittleEndian}, {"big_endian", ByteOrder::kBigEndian}},
         "LITTLE_ENDIAN or BIG_ENDIAN", format.byte_order);
  if (const auto* line = Find(lines, "flag value")) {
    if (NoFlag(line->second)) {
      format.no_data.reset();
    } else {
      format.no_data = Number(*line);
      format.no_data_slack = FlagSlack(line->second, *format.no_data);
    }
  }
  if (const auto* line = Find(lines, "flag def'n"); line && Lower(line->second) == "none") {
    format.no_data.reset();
  }
  const auto* min_x = Find(lines, "min. x");
  const auto* max_x = Find(lines, "max. x");
  const auto* min_y = Find(lines, "min. y");
  const auto* max_y = Find(lines, "max. y");
  for (const auto* line : {min_x, max_x, min_y, max_y}) {
    if (line) Number(*line);  // each one present must be a number
  }
  if (min_x && max_x && min_y && max_y) {
    grid.extent = MapExtent{Number(*min_x), Number(*max_x), Number(*min_y), Number(*max_y)};
    CheckCells(*min_x, *max_x, grid.extent->min_x, grid.extent->max_x, format.width, true);
    CheckCells(*min_y, *max_y, grid.extent->min_y, grid.extent->max_y, format.height, false);
  }
  if (const auto* units = Find(lines, "value units"); units && !NoUnit(units->second)) {
    grid.units = units->second;
  }
  return grid;
}

// A real header's value: any finite decimal number.
double RealValue(const std::string& text) {
  const std::optional<double> value = ParseNumber(Trimmed(text));
  if (!value) throw ConvertError(ValueTextForMessage(text) + " is not a valid number");
  return *value;
}

// `value` rounded by `round` (floor or ceil), held within 32 bits.
std::int32_t WholeValue(double value, double (*round)(double)) {
  return static_cast<std::int32_t>(std::clamp(round(value), double(INT32_MIN), double(INT32_MAX)));
}

// Converts the value lines in file order into `range` and `values`, the first that fails ending
// the reading; true when both kinds were found.
bool FoldValues(const HeaderLines& lines, bool real, ValueRange& range, RealRange& values) {
  bool found_min = false;
  bool found_max = false;
  for (const ValueText& value : lines.values) {
    const double number = real ? RealValue(value.text) : StrToInt(value.text);
    if (value.minimum) {
      values.min = number;
      range.min = WholeValue(number, std::floor);
      found_min = true;
    } else {
      values.max = number;
      range.max = WholeValue(number, std::ceil);
      found_max = true;
    }
  }
  return found_min && found_max;
}

}  // namespace

bool ReadValueRange(const std::string& path, std::int32_t& min, std::int32_t& max) {
  ValueRange range{min, max};
  RealRange values;
  const bool usable = FoldValues(ReadLines(path), /*real=*/false, range, values);
  min = range.min;
  max = range.max;
  return usable;
}

namespace {

HeaderInfo Interpret(const HeaderLines& lines) {
  const auto* type = Find(lines, "data type");
  HeaderInfo info;
  // The value lines first, as a header was always checked.
  info.usable = FoldValues(lines, type && Lower(type->second) == "real", info.range, info.values);
  info.grid = Describe(lines);
  return info;
}

// Why a header gives no range, after its name: "has no ... line".
std::string WhyUnusable(const HeaderLines& lines) {
  bool has_min = false;
  bool has_max = false;
  for (const ValueText& value : lines.values) (value.minimum ? has_min : has_max) = true;
  const auto missing = [](const char* keyword, const std::optional<std::string>& near) {
    std::string text = "no " + Quoted(keyword) + " line";
    if (near) text += " (" + ValueTextForMessage(*near) + " is spaced or cased otherwise)";
    return text;
  };
  std::string why = "has ";
  if (!has_min) why += missing(kMinKeyword, lines.near_min);
  if (!has_min && !has_max) why += " and ";
  if (!has_max) why += missing(kMaxKeyword, lines.near_max);
  return why;
}

// A header as tavrel-batch takes it from its lines: a grid of a data type that is not
// converted (its value lines are not values: "0 0 0") is refused, not read. Throws ConvertError
// as Interpret.
CheckedHeader Check(const HeaderLines& lines) {
  CheckedHeader checked;
  if (const auto* type = Find(lines, "data type"); type && Lower(type->second) == "rgb24") {
    checked.info.grid.refusal =
        "the data type rgb24 (a colour picture, three bytes a cell) is not converted";
    checked.why = "describes a grid of data type rgb24 (a colour picture), which is not converted";
    return checked;
  }
  checked.info = Interpret(lines);
  if (!checked.info.usable) {
    checked.why = WhyUnusable(lines);
    checked.lenient_reads = lines.near_min || lines.near_max;
  }
  return checked;
}

}  // namespace

HeaderInfo ReadHeader(const std::string& path) { return Interpret(ReadLines(path)); }

CheckedHeader CheckHeader(const std::string& path, bool lenient) {
  const HeaderLines lines = ReadLines(path);
  try {
    CheckedHeader checked = Check(lines);
    const bool read_again = lines.line_feeds || (lenient && checked.lenient_reads);
    if (checked.info.usable || !checked.info.grid.refusal.empty() || !read_again) return checked;
  } catch (const ConvertError&) {
    // Lines ended by line feeds alone read as one line, which seldom converts; and read
    // leniently, a value line of other blanks ("  min. value  : 5 ") may convert.
    if (!lines.line_feeds && !lenient) throw;
  }
  return Check(ReadLines(path, lenient ? Reading::kLenient : Reading::kLineFeeds));
}

}  // namespace tavrel
