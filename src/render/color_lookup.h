#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/bitmap.h"
#include "render/color_ramp.h"

namespace tavrel {

// The entries of a colour table that one image needs, with the table's range: the colour of
// every 16-bit sample (the clamp rule: values below the range take entry 0, values at or above
// its top the last entry), the legend's first entries and the last entry. Its size is bounded
// by the sample type and the image's height, not by the range: a table of millions of entries
// keeps a few hundred kilobytes. Read-only once built; any thread may read it.
class ColorLookup {
 public:
  // Walks the linear ramp of range_min..range_min + count once, keeping what an image of
  // `image_height` rows needs, and hands every entry, in order, to `each` (value, colour) when
  // given: the colour table file is written from that walk. REQUIRES: count > 0.
  static ColorLookup FromRamp(std::int32_t range_min, std::int32_t count, const ColorPair& colors,
                              int image_height,
                              const std::function<void(std::int32_t, ColorValue)>& each = {});
  // The same from a whole table (MakeColorRamp's). REQUIRES: count > 0.
  static ColorLookup FromTable(std::int32_t range_min, const ColorValue* table, std::int32_t count,
                               int image_height);

  std::int32_t range_min() const { return range_min_; }
  std::int32_t count() const { return count_; }

  // Entry i of the table. REQUIRES: i is kept: i < 2 x image height, i = count - 1, or the
  // entry of a 16-bit sample.
  ColorValue Entry(std::int32_t i) const;
  // The colour of a valid sample under the clamp rule.
  ColorValue ForSample(std::int16_t s) const { return by_sample_[s - kLeastSample]; }

 private:
  static constexpr std::int32_t kLeastSample = -32768;
  static constexpr std::int32_t kSampleValues = 65536;

  ColorLookup(std::int32_t range_min, std::int32_t count, int image_height);
  // The table index a sample takes under the clamp rule.
  std::int32_t IndexOf(std::int32_t sample) const;
  void Keep(std::int32_t i, ColorValue color);

  std::int32_t range_min_;
  std::int32_t count_;
  std::vector<ColorValue> head_;
  std::vector<ColorValue> by_sample_;
  ColorValue last_ = 0;
};

}  // namespace tavrel
