#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <variant>

#include "platform/color.h"

namespace tavrel {

// Start red, green, blue, then end red, green, blue.
using ColorPair = std::array<std::uint8_t, 6>;

// The window's ramp: a straight line from a start colour to an end colour.
struct LinearRamp {
  ColorPair colors{};
};

// What a colour table is made from. A new kind of ramp is one more alternative here, with its
// entries in StartRamp.
using RampSpec = std::variant<LinearRamp>;

// A value range too wide for a colour table.
class RangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws RangeError, naming the range, when max - min leaves 32-bit arithmetic or would need
// a table of 2^29 entries or more.
void CheckColorRange(std::int32_t min, std::int32_t max);

// The entries of the linear ramp of `count` values, one after another: entry i is the start
// colour plus (i + 1) steps of (end - start) / count, by repeated addition, each channel
// rounded half to even, so entry count - 1 is the end colour. No table is held.
// REQUIRES: count > 0.
class RampWalk {
 public:
  RampWalk(std::int32_t count, const ColorPair& colors);
  // The next entry: entry 0 first.
  ColorValue Next();

 private:
  double step_[3];
  double acc_[3];
};

// The entries of `ramp` for a table of `count` values: each call gives the next one, entry 0
// first. REQUIRES: count > 0.
std::function<ColorValue()> StartRamp(const RampSpec& ramp, std::int32_t count);

}  // namespace tavrel
