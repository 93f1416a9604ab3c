#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/value_range.h"

namespace tavrel {

// The pixels of a grid's picture that its legend covers, where the picture shows no cell.
// Read-only once made; any thread may read it.
class LegendArea {
 public:
  // No legend.
  LegendArea() = default;

  // The pixels DrawLegend draws for a table of `table_range`, the grid's own extremes `own` and
  // `title` into a picture of `width` x `height`. None for a range that gives no legend.
  // Throws RangeError for a range too wide for a colour table, OutOfMemoryError.
  // REQUIRES: a QGuiApplication exists (the texts are measured as they are drawn).
  static LegendArea Of(int width, int height, const ValueRange& table_range, const ValueRange& own,
                       const std::string& title = {});

  // Whether pixel (x, y) of the picture is the legend's.
  bool Covers(int x, int y) const;

 private:
  int top_ = 0;      // the first row the legend can touch
  int columns_ = 0;  // and the columns, from 0
  int height_ = 0;
  std::vector<std::uint8_t> covered_;  // rows top_ .. height_ - 1, columns_ a row
};

// The range of the colour table the file at `path` holds (as WriteColorTableFile writes it,
// one "<value> = #RRGGBB" line an entry): its first value to its last value + 1. Empty when the
// file is missing, empty or does not read so.
std::optional<ValueRange> ColorTableFileRange(const std::string& path);

// The legend's title a settings record (the ".tavrel" file written beside a grid) names, its
// escapes undone; empty when the file is missing or names none.
std::string SettingsRecordTitle(const std::string& path);

}  // namespace tavrel
