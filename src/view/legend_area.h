#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "grid/value_range.h"
#include "platform/color.h"

namespace tavrel {

// The colour of pixel (x, y) of a picture. REQUIRES: (x, y) lies in the picture.
using PicturePixel = std::function<ColorValue(int x, int y)>;

// The pixels of a grid's picture that its classic legend covers, where the picture shows no
// cell. Read-only once made; any thread may read it.
class LegendArea {
 public:
  // No legend.
  LegendArea() = default;

  // The pixels DrawLegend draws for a table of `table_range` (values in the steps of `scale`),
  // the grid's own extremes `own` and `title` into a picture of `width` x
  // `height`. None for a range that gives no legend. Throws RangeError for a range too wide for
  // a colour table, OutOfMemoryError, and ConvertError when the title needs Qt's drawing module
  // and it cannot be loaded (the texts are measured as they are drawn).
  static LegendArea Of(int width, int height, const ValueRange& table_range, const ValueRange& own,
                       const std::string& title = {}, const ValueScale& scale = {});

  // Whether pixel (x, y) of the picture is the legend's.
  bool Covers(int x, int y) const;
  // How many of the legend's pixels whose colour does not depend on the table's ramp (its
  // frame and texts) `picture` shows in that colour: which of two legends a picture carries.
  // REQUIRES: the picture is as large as the one the legend was made for.
  std::size_t Agreement(const PicturePixel& picture) const;

 private:
  int top_ = 0;      // the first row the legend can touch
  int columns_ = 0;  // and the columns, from 0
  int height_ = 0;
  std::vector<std::uint8_t> covered_;  // rows top_ .. height_ - 1, columns_ a row
  // The legend's colour at each covered pixel, as drawn over one background.
  std::vector<ColorValue> drawn_;
};

// The entries of the colour table a colour table file holds (as WriteColorTableFile writes it,
// one "<value> = #RRGGBB" line an entry, each value in the table's steps): its first and last
// values in the steps of `scale`, which writes their lines' values. Steps coarser than 1 are
// told by the first two lines; a table beyond 32 bits counts from its first value.
struct ColorTableFileSpan {
  std::int32_t first = 0;
  std::int32_t last = 0;
  ValueScale scale;
};

// The span of the colour table file at `path`. Empty when the file is missing, empty or does
// not read so.
std::optional<ColorTableFileSpan> ReadColorTableFileSpan(const std::string& path);

}  // namespace tavrel
