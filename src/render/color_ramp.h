#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "platform/color.h"

namespace tavrel {

// Start red, green, blue, then end red, green, blue.
using ColorPair = std::array<std::uint8_t, 6>;

// One colour per value: entry i is the colour of value min + i. Null means "no table".
using ColorTable = std::unique_ptr<ColorValue[]>;

// A value range too wide for a colour table.
class RangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws RangeError, naming the range, when max - min leaves 32-bit arithmetic or would need
// a table of 2^29 entries or more.
void CheckColorRange(std::int32_t min, std::int32_t max);

// The colour table of the range min..max running linearly from the start to the end colour.
// Sets `count` = max - min first (not max - min + 1). Entry i is the start colour plus (i + 1)
// steps, rounded half to even, so entry count - 1 is the end colour. Returns null for count 0
// and a table without entries (not null) for count < 0. Throws RangeError (see
// CheckColorRange) and OutOfMemoryError when the table cannot be allocated.
ColorTable MakeColorRamp(std::int32_t min, std::int32_t max, const ColorPair& colors,
                         std::int32_t& count);

// The entries of the linear ramp of `count` values, one after another, computed exactly as
// MakeColorRamp computes them, without holding a table. REQUIRES: count > 0.
class RampWalk {
 public:
  RampWalk(std::int32_t count, const ColorPair& colors);
  // The next entry: entry 0 first.
  ColorValue Next();

 private:
  double step_[3];
  double acc_[3];
};

}  // namespace tavrel
