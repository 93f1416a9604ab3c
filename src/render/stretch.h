#pragma once

#include <cmath>

#include "platform/named_values.h"

namespace tavrel {

// How values are spread over a ramp between the ends of the painted range: evenly, by their
// logarithm (for data that spans decades; the range must be positive) or by their square root
// (for skewed data that holds zeros; the range must not be negative).
enum class Stretch { kLinear, kLog, kSqrt };

// The stretches' words, in the order --help lists them.
inline constexpr NamedValue<Stretch> kStretchNames[] = {
    {"linear", Stretch::kLinear}, {"log", Stretch::kLog}, {"sqrt", Stretch::kSqrt}};

// "linear", "log" or "sqrt".
inline const char* StretchName(Stretch stretch) { return NameOf(kStretchNames, stretch); }

// Throws RangeError (render/color_ramp.h), naming the range, when `stretch` cannot take
// min..max: log needs min > 0, the square root min >= 0.
void CheckStretchRange(Stretch stretch, double min, double max);

// The value `v` as the stretch spaces it: v, log10(v) or sqrt(v). REQUIRES: v > 0 for log,
// v >= 0 for sqrt.
inline double Stretched(Stretch stretch, double v) {
  switch (stretch) {
    case Stretch::kLog:
      return std::log10(v);
    case Stretch::kSqrt:
      return std::sqrt(v);
    case Stretch::kLinear:
      break;
  }
  return v;
}

// The inverse of Stretched.
inline double Unstretched(Stretch stretch, double s) {
  switch (stretch) {
    case Stretch::kLog:
      return std::pow(10.0, s);
    case Stretch::kSqrt:
      return s * s;
    case Stretch::kLinear:
      break;
  }
  return s;
}

// Where `v` lies between `min` and `max` as the stretch spaces them: 0 at min, 1 at max, below
// 0 or above 1 outside (minus infinity for a value at or below zero under log, or below zero
// under sqrt). REQUIRES: min < max, both valid for the stretch.
inline double StretchPosition(Stretch stretch, double v, double min, double max) {
  if (stretch == Stretch::kLog && !(v > 0)) return -HUGE_VAL;
  if (stretch == Stretch::kSqrt && v < 0) return -HUGE_VAL;
  const double low = Stretched(stretch, min);
  return (Stretched(stretch, v) - low) / (Stretched(stretch, max) - low);
}

}  // namespace tavrel
