#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "grid/value_range.h"
#include "platform/color.h"
#include "render/color_ramp.h"
#include "render/stretch.h"

namespace tavrel {

// A colour table: count = max - min entries for a value range, entry i the colour of min + i,
// made from a ramp. It is what the painter, the legend and the colour table file read, and the
// one place that says which colour a sample takes (Color). A table of up to kWholeTable entries
// holds them all; a longer one holds what an image needs (the entries of the sample values it
// is told of, the legend's first entries, the last entry) and walks its ramp again for the
// rest, so memory does not grow with the range. count = 0 is "no table"; count < 0 (an
// inverted range) is a table without entries. Read-only once built; any thread may read it.
// A ramp that covers its top (a colour file) has max - min + 1 entries, min to max.
class ColorTable {
 public:
  static constexpr std::int32_t kWholeTable = 1 << 20;
  // The most sample values whose colours a table keeps beside its entries.
  static constexpr std::int64_t kMostSampleValues = std::int64_t{1} << 24;
  // The values of 16-bit samples.
  static constexpr ValueRange kInt16Values{-32768, 32767};

  // The table of `range` through `ramp`, for images of at most `image_height` rows whose
  // samples lie in `samples`. Under a log or square-root `stretch`, entry i is the ramp's colour
  // (RampColors) where min + i + 0.5, the middle of the values the entry stands for, lies
  // between min and max as the stretch spaces them. Throws RangeError (CheckColorRange, samples
  // spread over more than kMostSampleValues values of a table, or a range the stretch cannot take:
  // not positive for log, negative for square root) and OutOfMemoryError. `scale` says what
  // the table's values stand for: value v is the real value scale.Value(v) (a grid decoded in
  // those steps); the legends and the colour table file show them so.
  ColorTable(const ValueRange& range, const RampSpec& ramp, int image_height,
             const ValueRange& samples = kInt16Values, Stretch stretch = Stretch::kLinear,
             const ValueScale& scale = {});

  std::int32_t range_min() const { return range_min_; }
  std::int32_t range_max() const { return range_max_; }
  std::int32_t count() const { return count_; }
  const ValueScale& scale() const { return scale_; }

  // Entry i. REQUIRES: 0 <= i < count(), and, in a table longer than kWholeTable, i below twice
  // the image height, i = count() - 1, or the entry of a value in the samples' range.
  ColorValue Entry(std::int32_t i) const;
  // The colour of a valid sample: entry sample - range min, clamped into the table, so values
  // below the range take entry 0 and values past its last entry (max itself, unless the ramp
  // covers its top) the last entry.
  // REQUIRES: count() > 0; the sample lies in the samples' range the table was built for.
  ColorValue Color(std::int32_t sample) const {
    const std::int64_t k = std::int64_t{sample} - window_first_;
    if (k >= 0 && k < std::int64_t(by_value_.size())) return by_value_[std::size_t(k)];
    return sample < range_min_ ? first_ : last_;
  }
  // The sample values whose colours Color keeps one by one, first .. last (last < first when
  // none): a sample the table was built for below them takes Color(first - 1)'s colour, one
  // above them Color(last + 1)'s.
  std::int64_t window_first() const { return window_first_; }
  std::int64_t window_last() const { return window_first_ + std::int64_t(by_value_.size()) - 1; }
  // Every entry in order, with its value.
  void ForEachEntry(const std::function<void(std::int32_t value, ColorValue)>& each) const;

 private:
  void Keep(std::int32_t i, ColorValue color);
  // The entries in order, entry 0 first.
  std::function<ColorValue()> Walk() const;

  std::int32_t range_min_;
  std::int32_t range_max_;
  std::int32_t count_;
  RampSpec ramp_;
  Stretch stretch_;
  ValueScale scale_;
  bool whole_;
  std::vector<ColorValue> head_;  // every entry (whole) or the legend's first ones
  // The colours of the sample values inside the table, from window_first_ on.
  std::int64_t window_first_ = 0;
  std::vector<ColorValue> by_value_;
  ColorValue first_ = 0;
  ColorValue last_ = 0;
};

// The colour table of min..max running linearly from the start to the end colour of `colors`.
ColorTable MakeColorRamp(std::int32_t min, std::int32_t max, const ColorPair& colors);

}  // namespace tavrel
