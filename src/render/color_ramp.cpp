#include "render/color_ramp.h"

#include <algorithm>
#include <cmath>

#include "grid/value_range.h"
#include "platform/format.h"
#include "render/color_file.h"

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

namespace {

// Entry i of a table of `count` values through a 256-entry colour map.
ColorValue TableEntry(const TableRamp& ramp, std::int64_t i, std::int32_t count) {
  // t = (i + 1) / count, as a position among the map's entries; exact where it meets one.
  const auto last = static_cast<double>(ramp.table->size() - 1);
  return TableRampColor(ramp, static_cast<double>(i + 1) * last / count);
}

}  // namespace

ColorValue TableRampColor(const TableRamp& ramp, double position) {
  const RampTable& table = *ramp.table;
  const int last = static_cast<int>(table.size()) - 1;
  const int below = std::clamp(static_cast<int>(std::floor(position)), 0, last);
  const int above = std::min(below + 1, last);
  const double fraction = position - below;
  const auto& low = table[static_cast<std::size_t>(ramp.reversed ? last - below : below)];
  const auto& high = table[static_cast<std::size_t>(ramp.reversed ? last - above : above)];
  std::uint8_t channel[3];
  for (int c = 0; c < 3; ++c) {
    const double value = (low[c] + fraction * (high[c] - low[c])) * 255.0;
    channel[c] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(RoundHalfEven(value), 0, 255));
  }
  return RGB(channel[0], channel[1], channel[2]);
}

bool RampHasAlpha(const RampSpec& ramp) {
  const auto* file = std::get_if<ColorFileRamp>(&ramp);
  return file && (file->mode == ColorFileMode::kExact || file->file->has_alpha());
}

bool RampCoversTop(const RampSpec& ramp) { return std::holds_alternative<ColorFileRamp>(ramp); }

std::function<ColorValue()> StartRamp(const RampSpec& ramp, const ValueRange& range,
                                      const ValueScale& scale) {
  struct Visitor {
    const ValueRange& range;
    std::int32_t count;  // of a ramp's table
    const ValueScale& scale;
    std::function<ColorValue()> operator()(const LinearRamp& linear) const {
      return [walk = RampWalk(count, linear.colors)]() mutable { return walk.Next(); };
    }
    std::function<ColorValue()> operator()(const TableRamp& table) const {
      return
          [table, i = std::int64_t{0}, n = count]() mutable { return TableEntry(table, i++, n); };
    }
    std::function<ColorValue()> operator()(const ColorFileRamp& file) const {
      const auto lookup =
          std::make_shared<const ColorFileLookup>(*file.file, file.mode, range, scale);
      return [lookup, value = std::int64_t{range.min}]() mutable {
        return lookup->Color(static_cast<double>(value++));
      };
    }
  };
  return std::visit(Visitor{range, range.max - range.min, scale}, ramp);
}

}  // namespace tavrel
