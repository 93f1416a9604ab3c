#include "view/legend_area.h"

#include <fstream>

#include "platform/bitmap.h"
#include "render/ascii_grid.h"
#include "render/color_ramp.h"
#include "render/color_table.h"
#include "render/legend.h"

namespace tavrel {

namespace {

// The legend drawn over a band of one colour; the band's pixels in `colour` where it drew none.
void DrawOver(Bitmap& band, ColorValue colour, const ColorTable& table, const ValueRange& own,
              int height, int top, const std::string& title) {
  for (int y = 0; y < band.height(); ++y) {
    Pixel* row = band.ScanLine(y);
    for (int x = 0; x < band.width(); ++x) row[x] = PixelFromColor(colour);
  }
  DrawLegend(band, table, own.min, own.max, height, top, title);
}

// The value of a colour table file's line "<value> = #RRGGBB".
std::optional<std::int32_t> LineValue(const std::string& line) {
  const std::size_t end = line.find(" = #");
  if (end == std::string::npos) return std::nullopt;
  const std::optional<double> value = ParseDecimal(line.substr(0, end));
  if (!value || *value != static_cast<std::int32_t>(*value)) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

}  // namespace

LegendArea LegendArea::Of(int width, int height, const ValueRange& table_range,
                          const ValueRange& own, const std::string& title) {
  LegendArea area;
  const std::int32_t count = table_range.max - table_range.min;
  if (count <= 0 || width <= 0 || height <= 0) return area;
  area.height_ = height;
  area.top_ = LegendTopRow(height, count, !title.empty());
  area.columns_ = LegendColumns(width, title);
  if (area.top_ >= height || area.columns_ <= 0) return area;
  const ColorTable table(table_range, LinearRamp{}, height, own);
  // Drawn over two colours: a pixel the legend draws differs from at least one of them.
  Bitmap first(area.columns_, height - area.top_);
  Bitmap second(area.columns_, height - area.top_);
  DrawOver(first, RGB(1, 2, 3), table, own, height, area.top_, title);
  DrawOver(second, RGB(4, 5, 6), table, own, height, area.top_, title);
  area.covered_.resize(std::size_t(area.columns_) * std::size_t(height - area.top_));
  for (int y = 0; y < first.height(); ++y) {
    for (int x = 0; x < area.columns_; ++x) {
      area.covered_[std::size_t(y) * std::size_t(area.columns_) + std::size_t(x)] =
          first.PixelAt(x, y) != RGB(1, 2, 3) || second.PixelAt(x, y) != RGB(4, 5, 6);
    }
  }
  return area;
}

bool LegendArea::Covers(int x, int y) const {
  if (x < 0 || x >= columns_ || y < top_ || y >= height_) return false;
  return covered_[std::size_t(y - top_) * std::size_t(columns_) + std::size_t(x)] != 0;
}

std::optional<ValueRange> ColorTableFileRange(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  const std::optional<std::int32_t> first = LineValue(line);
  // The last line, from the file's tail: a table's file may be long.
  file.clear();
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(std::max<std::streamoff>(0, size - 64));
  std::string last_line;
  while (std::getline(file, line)) {
    if (!line.empty() && line != "\r") last_line = line;
  }
  const std::optional<std::int32_t> last = LineValue(last_line);
  if (!first || !last || *last < *first) return std::nullopt;
  return ValueRange{*first, *last + 1};
}

std::string SettingsRecordTitle(const std::string& path) {
  static constexpr std::string_view kKey = "title: ";
  std::ifstream file(path, std::ios::binary);
  std::string line, escaped;
  while (std::getline(file, line)) {
    if (line.starts_with(kKey)) escaped = line.substr(kKey.size());
  }
  // The record writes a backslash as "\\" and a control character as "\xHH".
  std::string title;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\' || i + 1 >= escaped.size()) {
      title += escaped[i];
    } else if (escaped[i + 1] == 'x' && i + 3 < escaped.size()) {
      title += static_cast<char>(std::stoi(escaped.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      title += escaped[++i];
    }
  }
  return title;
}

}  // namespace tavrel
