#include "render/color_table.h"

#include <algorithm>

#include "render/grid.h"

namespace tavrel {

ColorTable::ColorTable(const ValueRange& range, const RampSpec& ramp, int image_height)
    : range_min_(range.min), count_(0), ramp_(ramp), whole_(true) {
  CheckColorRange(range.min, range.max);
  count_ = range.max - range.min;
  if (count_ <= 0) return;
  whole_ = count_ <= kWholeTable;
  // The legend's bars climb one row per two entries: no more than two per row can show.
  head_.resize(whole_ ? static_cast<std::size_t>(count_)
                      : static_cast<std::size_t>(
                            std::min<std::int64_t>(count_, 2 * std::int64_t{image_height})));
  by_sample_.resize(kGreatestSample - kLeastSample + 1);
  const std::function<ColorValue()> next = StartRamp(ramp_, count_);
  for (std::int32_t i = 0; i < count_; ++i) Keep(i, next());
}

void ColorTable::Keep(std::int32_t i, ColorValue color) {
  if (static_cast<std::size_t>(i) < head_.size()) head_[static_cast<std::size_t>(i)] = color;
  if (i == count_ - 1) last_ = color;
  // The samples whose clamped index is i: one, or a run at either end of the table.
  const std::int64_t value = std::int64_t{range_min_} + i;
  const std::int64_t first = i == 0 ? kLeastSample : std::max<std::int64_t>(value, kLeastSample);
  const std::int64_t last =
      i == count_ - 1 ? kGreatestSample : std::min<std::int64_t>(value, kGreatestSample);
  for (std::int64_t s = first; s <= last; ++s) {
    by_sample_[static_cast<std::size_t>(s - kLeastSample)] = color;
  }
}

ColorValue ColorTable::Entry(std::int32_t i) const {
  if (static_cast<std::size_t>(i) < head_.size()) return head_[static_cast<std::size_t>(i)];
  if (i == count_ - 1) return last_;
  // Any other kept entry is that of exactly one sample, range min + i.
  return by_sample_[static_cast<std::size_t>(std::int64_t{range_min_} + i - kLeastSample)];
}

void ColorTable::ForEachEntry(
    const std::function<void(std::int32_t value, ColorValue)>& each) const {
  if (whole_) {
    for (std::int32_t i = 0; i < count_; ++i) each(range_min_ + i, head_[std::size_t(i)]);
    return;
  }
  const std::function<ColorValue()> next = StartRamp(ramp_, count_);
  for (std::int32_t i = 0; i < count_; ++i) each(range_min_ + i, next());
}

ColorTable MakeColorRamp(std::int32_t min, std::int32_t max, const ColorPair& colors) {
  return ColorTable(ValueRange{min, max}, LinearRamp{colors}, kStandardGrid.height);
}

}  // namespace tavrel
