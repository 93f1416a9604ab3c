#include "render/color_ramp.h"

#include "platform/format.h"
#include "render/value_range.h"

namespace tavrel {

namespace {

constexpr std::int64_t kMaxEntries = std::int64_t{1} << 29;

}  // namespace

void CheckColorRange(std::int32_t min, std::int32_t max) {
  const std::int64_t count = std::int64_t{max} - min;
  if (count < INT32_MIN || count >= kMaxEntries) {
    throw RangeError(Format("The value range %d to %d is too wide for a colour table", {min, max}));
  }
}

RampWalk::RampWalk(std::int32_t count, const ColorPair& colors) {
  for (int c = 0; c < 3; ++c) {
    step_[c] = (double(colors[3 + c]) - double(colors[c])) / count;
    acc_[c] = colors[c];
  }
}

ColorValue RampWalk::Next() {
  // Repeated addition, step first: entry 0 is already one step from the start colour.
  ColorValue entry = 0;
  for (int c = 0; c < 3; ++c) {
    acc_[c] += step_[c];
    entry |= ColorValue(RoundHalfEven(acc_[c]) & 0xFF) << (8 * c);
  }
  return entry;
}

std::function<ColorValue()> StartRamp(const RampSpec& ramp, std::int32_t count) {
  return std::visit(
      [count](const LinearRamp& linear) -> std::function<ColorValue()> {
        return [walk = RampWalk(count, linear.colors)]() mutable { return walk.Next(); };
      },
      ramp);
}

}  // namespace tavrel
