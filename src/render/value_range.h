#pragma once

#include <cmath>
#include <cstdint>

namespace tavrel {

// A range of values: its colour table has max - min entries (not max - min + 1; a colour
// file's has max - min + 1), entry i being the colour of min + i. min > max is an inverted
// range, whose table has no entries.
struct ValueRange {
  std::int32_t min = 0;
  std::int32_t max = 0;

  bool operator==(const ValueRange&) const = default;
};

// `x` rounded to the nearest integer, ties to even, whatever the floating-point environment
// says: the one rounding of colour steps and of real samples.
inline std::int64_t RoundHalfEven(double x) {
  const double floor = std::floor(x);
  const double rest = x - floor;
  auto r = static_cast<std::int64_t>(floor);
  if (rest > 0.5 || (rest == 0.5 && (r & 1) != 0)) ++r;
  return r;
}

}  // namespace tavrel
