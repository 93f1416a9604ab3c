#include "render/real_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "grid/grid.h"
#include "render/color_file.h"
#include "render/color_table.h"

namespace tavrel {

namespace {

// The largest change of a channel (alpha included) between two colours.
std::int64_t LargestChange(ColorValue a, ColorValue b) {
  std::int64_t most = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto x = static_cast<std::int64_t>((a >> shift) & 0xFF);
    const auto y = static_cast<std::int64_t>((b >> shift) & 0xFF);
    most = std::max(most, std::abs(x - y));
  }
  return most;
}

// Steps from zero beyond which doubles no longer hold every step.
constexpr double kExactSteps = 9007199254740992.0;  // 2^53

std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

std::int64_t RampResolution(const RampSpec& ramp) {
  struct Visitor {
    std::int64_t operator()(const LinearRamp& linear) const {
      std::int64_t most = 0;
      for (int c = 0; c < 3; ++c) {
        most = std::max<std::int64_t>(most, std::abs(int(linear.colors[3 + c]) - linear.colors[c]));
      }
      return most;
    }
    std::int64_t operator()(const TableRamp& table) const {
      std::int64_t steps = 0;
      for (std::size_t i = 0; i + 1 < table.table->size(); ++i) {
        double most = 0;
        for (int c = 0; c < 3; ++c) {
          most = std::max(most, std::abs((*table.table)[i + 1][std::size_t(c)] -
                                         (*table.table)[i][std::size_t(c)]));
        }
        // Levels a channel crosses, a double's rounding aside.
        steps += std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(most * 255 - 1e-9)));
      }
      return steps;
    }
    std::int64_t operator()(const ColorFileRamp& file) const {
      std::int64_t steps = 0;
      const auto& entries = file.file->entries();
      for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        steps += std::max<std::int64_t>(1, LargestChange(entries[i].color, entries[i + 1].color));
      }
      return steps;
    }
  };
  return std::visit(Visitor{}, ramp);
}

ScaledRange RealPaintScale(const RealRange& range, int least_decimals, const RampSpec& ramp) {
  if (!std::isfinite(range.min) || !std::isfinite(range.max)) {
    throw RangeError("The range " + NumberText(range.min) + " to " + NumberText(range.max) +
                     " cannot be painted: its ends must be finite numbers");
  }
  const double steps = static_cast<double>(std::max(kRealSteps, RampResolution(ramp)));
  const double span = range.max > range.min ? range.max - range.min : 1;
  // The fewest decimals that give the span its steps, counted up from a guess below them.
  int decimals = std::clamp(static_cast<int>(std::floor(std::log10(steps / span))) - 1,
                            kLeastRealDecimals, kMostRealDecimals);
  while (decimals < kMostRealDecimals && span * DecimalScale(decimals) < steps) ++decimals;
  // Whole values, where they are not too many for a table held whole, rather than coarser steps.
  if (decimals < 0 && span <= ColorTable::kWholeTable) decimals = 0;
  if (least_decimals > 0)
    decimals = std::min(std::max(decimals, least_decimals), kMostRealDecimals);
  const double magnitude = std::max(std::abs(range.min), std::abs(range.max));
  while (decimals > kLeastRealDecimals && magnitude * DecimalScale(decimals) >= kExactSteps) {
    --decimals;
  }
  // The ends' steps from zero: the minimum's as its samples are placed, the maximum's the step
  // whose top it is (a float32 a little above a decimal counting as that decimal).
  const double factor = DecimalScale(decimals);
  const double low_steps = std::floor(range.min * factor + FloatSlack(range.min * factor));
  const double high_steps = std::ceil(range.max * factor - FloatSlack(range.max * factor));
  constexpr double kNearZero = 1e9;
  const double origin =
      std::abs(low_steps) < kNearZero && std::abs(high_steps) < kNearZero ? 0 : low_steps;
  const double low = low_steps - origin;
  const double high = high_steps - origin;
  if (low <= double(kNoSample) || high > double(INT32_MAX) || high <= double(kNoSample) ||
      low > double(INT32_MAX)) {
    throw RangeError("The range " + NumberText(range.min) + " to " + NumberText(range.max) +
                     " is too wide to paint in steps of " + DecimalText(1, decimals));
  }
  return {ValueScale{decimals, static_cast<std::int64_t>(origin)},
          ValueRange{static_cast<std::int32_t>(low), static_cast<std::int32_t>(high)}};
}

}  // namespace tavrel
