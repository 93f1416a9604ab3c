#include "render/color_table.h"

#include <algorithm>

#include "grid/grid.h"
#include "platform/format.h"
#include "render/ramp_colors.h"

namespace tavrel {

ColorTable::ColorTable(const ValueRange& range, const RampSpec& ramp, int image_height,
                       const ValueRange& samples, Stretch stretch, const ValueScale& scale)
    : range_min_(range.min),
      range_max_(range.max),
      count_(0),
      ramp_(ramp),
      stretch_(stretch),
      scale_(scale),
      whole_(true) {
  CheckColorRange(range.min, range.max);
  // The stretch is checked on the values the steps stand for: they may count from an origin.
  CheckStretchRange(stretch, scale.Value(range.min), scale.Value(range.max));
  count_ = range.max - range.min;
  if (count_ >= 0 && RampCoversTop(ramp_)) ++count_;
  if (count_ <= 0) return;
  whole_ = count_ <= kWholeTable;
  // The legend's bars climb one row per two entries: no more than two per row can show.
  head_.resize(whole_ ? static_cast<std::size_t>(count_)
                      : static_cast<std::size_t>(
                            std::min<std::int64_t>(count_, 2 * std::int64_t{image_height})));
  // Sample values outside the table take its first or last entry; those inside, their own.
  window_first_ = std::max<std::int64_t>(samples.min, range.min);
  const std::int64_t window_last =
      std::min<std::int64_t>(samples.max, std::int64_t{range.min} + count_ - 1);
  if (window_last >= window_first_) {
    if (window_last - window_first_ + 1 > kMostSampleValues) {
      throw RangeError(
          Format("The samples %d to %d are too many values to paint", {samples.min, samples.max}));
    }
    by_value_.resize(static_cast<std::size_t>(window_last - window_first_ + 1));
  }
  const std::function<ColorValue()> next = Walk();
  for (std::int32_t i = 0; i < count_; ++i) Keep(i, next());
}

std::function<ColorValue()> ColorTable::Walk() const {
  if (stretch_ == Stretch::kLinear || range_max_ <= range_min_) {
    return StartRamp(ramp_, {range_min_, range_max_}, scale_);
  }
  auto colors = std::make_shared<const RampColors>(ramp_, range_min_, range_max_, scale_);
  // The stretch spaces the steps counted from zero, which the values are in proportion to.
  const auto origin = static_cast<double>(scale_.origin);
  return [colors, stretch = stretch_, min = origin + range_min_, max = origin + range_max_,
          value = origin + range_min_]() mutable {
    // The middle of the values the entry stands for, k to k + 1.
    const double t = StretchPosition(stretch, value + 0.5, min, max);
    ++value;
    return colors->At(std::clamp(t, 0.0, 1.0));
  };
}

void ColorTable::Keep(std::int32_t i, ColorValue color) {
  if (static_cast<std::size_t>(i) < head_.size()) head_[static_cast<std::size_t>(i)] = color;
  if (i == 0) first_ = color;
  if (i == count_ - 1) last_ = color;
  // Negative for an entry below the window; one entry may land in several stores.
  const std::int64_t k = std::int64_t{range_min_} + i - window_first_;
  if (k >= 0 && k < std::int64_t(by_value_.size())) by_value_[std::size_t(k)] = color;
}

ColorValue ColorTable::Entry(std::int32_t i) const {
  if (static_cast<std::size_t>(i) < head_.size()) return head_[static_cast<std::size_t>(i)];
  // Tested before the window, since the samples may not reach the last entry.
  if (i == count_ - 1) return last_;
  // Any other kept entry is that of a sample value inside the table.
  return by_value_[static_cast<std::size_t>(std::int64_t{range_min_} + i - window_first_)];
}

void ColorTable::ForEachEntry(
    const std::function<void(std::int32_t value, ColorValue)>& each) const {
  if (whole_) {
    for (std::int32_t i = 0; i < count_; ++i) each(range_min_ + i, head_[std::size_t(i)]);
    return;
  }
  const std::function<ColorValue()> next = Walk();
  for (std::int32_t i = 0; i < count_; ++i) each(range_min_ + i, next());
}

// The standard grid's height matters only past kWholeTable entries, where it limits head_.
ColorTable MakeColorRamp(std::int32_t min, std::int32_t max, const ColorPair& colors) {
  return ColorTable(ValueRange{min, max}, LinearRamp{colors}, kStandardGrid.height);
}

}  // namespace tavrel
