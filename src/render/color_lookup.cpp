#include "render/color_lookup.h"

#include <algorithm>

namespace tavrel {

ColorLookup::ColorLookup(std::int32_t range_min, std::int32_t count, int image_height)
    : range_min_(range_min),
      count_(count),
      // The legend's bars climb one row per two entries, so no more than two per row can show.
      head_(
          static_cast<std::size_t>(std::min<std::int64_t>(count, 2 * std::int64_t{image_height}))),
      by_sample_(kSampleValues) {}

std::int32_t ColorLookup::IndexOf(std::int32_t sample) const {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{sample} - range_min_, 0, count_ - 1));
}

void ColorLookup::Keep(std::int32_t i, ColorValue color) {
  if (static_cast<std::size_t>(i) < head_.size()) head_[static_cast<std::size_t>(i)] = color;
  if (i == count_ - 1) last_ = color;
  // The samples whose clamped index is i: one, or a run at either end of the range.
  constexpr std::int64_t kGreatestSample = kLeastSample + kSampleValues - 1;
  const std::int64_t first = i == 0 ? kLeastSample : std::int64_t{range_min_} + i;
  const std::int64_t last = i == count_ - 1 ? kGreatestSample : std::int64_t{range_min_} + i;
  for (std::int64_t s = std::max<std::int64_t>(first, kLeastSample);
       s <= std::min<std::int64_t>(last, kGreatestSample); ++s) {
    by_sample_[static_cast<std::size_t>(s - kLeastSample)] = color;
  }
}

ColorLookup ColorLookup::FromRamp(std::int32_t range_min, std::int32_t count,
                                  const ColorPair& colors, int image_height,
                                  const std::function<void(std::int32_t, ColorValue)>& each) {
  ColorLookup lookup(range_min, count, image_height);
  RampWalk walk(count, colors);
  for (std::int32_t i = 0; i < count; ++i) {
    const ColorValue color = walk.Next();
    lookup.Keep(i, color);
    if (each) each(range_min + i, color);
  }
  return lookup;
}

ColorLookup ColorLookup::FromTable(std::int32_t range_min, const ColorValue* table,
                                   std::int32_t count, int image_height) {
  ColorLookup lookup(range_min, count, image_height);
  for (std::int32_t i = 0; i < count; ++i) lookup.Keep(i, table[i]);
  return lookup;
}

ColorValue ColorLookup::Entry(std::int32_t i) const {
  if (static_cast<std::size_t>(i) < head_.size()) return head_[static_cast<std::size_t>(i)];
  if (i == count_ - 1) return last_;
  // Any other kept entry is that of exactly one sample, range min + i.
  return by_sample_[static_cast<std::size_t>(std::int64_t{range_min_} + i - kLeastSample)];
}

}  // namespace tavrel
