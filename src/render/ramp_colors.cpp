#include "render/ramp_colors.h"

#include <algorithm>
#include <cmath>

#include "grid/value_range.h"
#include "render/color_file.h"

namespace tavrel {

RampColors::RampColors(const RampSpec& ramp, double min, double max, const ValueScale& scale)
    : ramp_(ramp), min_(min), max_(max) {
  if (const auto* file = std::get_if<ColorFileRamp>(&ramp_)) {
    // The lookup places percent entries on the whole values of the range.
    lookup_ = std::make_unique<const ColorFileLookup>(
        *file->file, file->mode,
        ValueRange{static_cast<std::int32_t>(std::floor(min)),
                   static_cast<std::int32_t>(std::ceil(max))},
        scale);
  }
}

RampColors::~RampColors() = default;
RampColors::RampColors(RampColors&&) noexcept = default;

ColorValue RampColors::At(double t) const {
  if (lookup_) return lookup_->Color(min_ + t * (max_ - min_));
  if (const auto* table = std::get_if<TableRamp>(&ramp_)) {
    return TableRampColor(*table, t * static_cast<double>(table->table->size() - 1));
  }
  const ColorPair& colors = std::get<LinearRamp>(ramp_).colors;
  std::uint8_t channel[3];
  for (int c = 0; c < 3; ++c) {
    const double value = colors[c] + t * (double(colors[3 + c]) - double(colors[c]));
    channel[c] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(RoundHalfEven(value), 0, 255));
  }
  return RGB(channel[0], channel[1], channel[2]);
}

}  // namespace tavrel
