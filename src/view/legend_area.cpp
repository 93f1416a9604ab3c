#include "view/legend_area.h"

#include <array>
#include <fstream>

#include "draw/bitmap.h"
#include "render/color_ramp.h"
#include "render/color_table.h"
#include "render/legend.h"

namespace tavrel {

namespace {

// The legend drawn over `band`, filled with `background` first, its bars in `bars`.
void DrawOver(Bitmap& band, ColorValue background, ColorValue bars, const ValueRange& table_range,
              const ValueRange& own, int height, int top, const std::string& title,
              const ValueScale& scale) {
  for (int y = 0; y < band.height(); ++y) {
    Pixel* row = band.ScanLine(y);
    for (int x = 0; x < band.width(); ++x) row[x] = PixelFromColor(background);
  }
  const auto [r, g, b] = std::array{GetRValue(bars), GetGValue(bars), GetBValue(bars)};
  const ColorTable table(table_range, LinearRamp{{r, g, b, r, g, b}}, height, own, Stretch::kLinear,
                         scale);
  DrawLegend(band, table, own.min, own.max, height, top, title);
}

// The value of a colour table file's line "<value> = #RRGGBB" ("-12", "0.05"), in units of
// 10^-decimals, and its decimals.
std::optional<std::pair<std::int64_t, int>> LineValue(const std::string& line) {
  const std::size_t end = line.find(" = #");
  if (end == std::string::npos || end == 0) return std::nullopt;
  const bool negative = line[0] == '-';
  std::int64_t units = 0;
  int digits = 0;
  int decimals = -1;  // none before the point
  for (std::size_t i = negative ? 1 : 0; i < end; ++i) {
    const char c = line[i];
    if (c == '.' && decimals < 0 && digits > 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++digits > 18) return std::nullopt;
    units = units * 10 + (c - '0');
    if (decimals >= 0) ++decimals;
  }
  if (digits == 0 || decimals == 0 || decimals > kMostRealDecimals) return std::nullopt;
  return std::make_pair(negative ? -units : units, std::max(decimals, 0));
}

}  // namespace

LegendArea LegendArea::Of(int width, int height, const ValueRange& table_range,
                          const ValueRange& own, const std::string& title,
                          const ValueScale& scale) {
  LegendArea area;
  const std::int32_t count = table_range.max - table_range.min;
  if (count <= 0 || width <= 0 || height <= 0) return area;
  area.height_ = height;
  area.top_ = LegendTopRow(height, count, !title.empty());
  area.columns_ = LegendColumns(width, title);
  if (area.top_ >= height || area.columns_ <= 0) return area;
  // Drawn over two backgrounds with bars of two colours: a pixel the legend draws differs from
  // at least one background; one of its own colour is the same in both.
  constexpr ColorValue kBackground[] = {RGB(1, 2, 3), RGB(4, 5, 6)};
  constexpr ColorValue kBars[] = {RGB(7, 8, 9), RGB(10, 11, 12)};
  Bitmap first(area.columns_, height - area.top_);
  Bitmap second(area.columns_, height - area.top_);
  DrawOver(first, kBackground[0], kBars[0], table_range, own, height, area.top_, title, scale);
  DrawOver(second, kBackground[1], kBars[1], table_range, own, height, area.top_, title, scale);
  const std::size_t size = std::size_t(area.columns_) * std::size_t(height - area.top_);
  area.covered_.resize(size);
  area.drawn_.resize(size);
  for (int y = 0; y < first.height(); ++y) {
    for (int x = 0; x < area.columns_; ++x) {
      const std::size_t k = std::size_t(y) * std::size_t(area.columns_) + std::size_t(x);
      const ColorValue a = first.PixelAt(x, y), b = second.PixelAt(x, y);
      area.covered_[k] = a != kBackground[0] || b != kBackground[1];
      area.drawn_[k] = a;
      if (a != b) area.covered_[k] = area.covered_[k] ? 2 : 0;  // its colour is the ramp's
    }
  }
  return area;
}

bool LegendArea::Covers(int x, int y) const {
  if (x < 0 || x >= columns_ || y < top_ || y >= height_) return false;
  return covered_[std::size_t(y - top_) * std::size_t(columns_) + std::size_t(x)] != 0;
}

std::size_t LegendArea::Agreement(const PicturePixel& picture) const {
  std::size_t agreeing = 0;
  for (int y = top_; y < height_; ++y) {
    for (int x = 0; x < columns_; ++x) {
      const std::size_t k = std::size_t(y - top_) * std::size_t(columns_) + std::size_t(x);
      if (covered_[k] == 1 && picture(x, y) == drawn_[k]) ++agreeing;
    }
  }
  return agreeing;
}

std::optional<ColorTableFileSpan> ReadColorTableFileSpan(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  const auto first = LineValue(line);
  std::optional<std::pair<std::int64_t, int>> second;
  if (std::getline(file, line)) second = LineValue(line);
  // The last line, from the file's tail: a table's file may be long.
  file.clear();
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(std::max<std::streamoff>(0, size - 64));
  std::string last_line;
  while (std::getline(file, line)) {
    if (!line.empty() && line != "\r") last_line = line;
  }
  const auto last = LineValue(last_line);
  if (!first || !last || first->second != last->second || last->first < first->first) {
    return std::nullopt;
  }
  std::int64_t low = first->first;
  std::int64_t high = last->first;
  ValueScale scale{first->second, 0};
  // Whole values in steps of 10, 100, ...: a table of a range too wide for whole steps.
  if (scale.decimals == 0 && second && second->second == 0 && second->first > low) {
    std::int64_t step = second->first - low;
    while (step % 10 == 0 && low % 10 == 0 && high % 10 == 0 &&
           scale.decimals > kLeastRealDecimals) {
      step /= 10;
      low /= 10;
      high /= 10;
      --scale.decimals;
    }
  }
  // Counted from the first value when the table lies beyond 32 bits.
  if (low < INT32_MIN + std::int64_t{1} || high >= INT32_MAX) {
    scale.origin = low;
    high -= low;
    low = 0;
    if (high >= INT32_MAX) return std::nullopt;
  }
  return ColorTableFileSpan{static_cast<std::int32_t>(low), static_cast<std::int32_t>(high), scale};
}

}  // namespace tavrel
