#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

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

// A range of real values, as headers and real samples give them.
struct RealRange {
  double min = 0;
  double max = 0;

  bool operator==(const RealRange&) const = default;
};

// The most decimals a given range (--range) or a colour file's values are held with.
inline constexpr int kMostDecimals = 6;
// The decimals steps of real values may have, at most and at least (steps of 10^38 hold the
// widest float32 range in a thousand steps; 10^-48 is past its smallest value).
inline constexpr int kMostRealDecimals = 48;
inline constexpr int kLeastRealDecimals = -38;

// 10^decimals, exact where a double holds it (0 <= decimals <= 22); any sign.
inline double DecimalScale(int decimals) {
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  for (int i = 0; i > decimals; --i) scale *= 10;
  return decimals < 0 ? 1 / scale : scale;
}

// Writes `value` / 10^decimals at `out` in fixed point with exactly `decimals` decimals ("-0.05"
// for -5 with 2; plain "%d" with 0; with negative decimals the value's digits and as many zeros,
// "1200" for 12 with -2) and returns the end. `out` needs room for 22 + |decimals| characters.
// REQUIRES: kLeastRealDecimals <= decimals <= kMostRealDecimals.
inline char* WriteDecimal(char* out, std::int64_t value, int decimals) {
  if (decimals <= 0) {
    out = std::to_chars(out, out + 21, value).ptr;
    if (value != 0) out = std::fill_n(out, -decimals, '0');
    return out;
  }
  if (value < 0) *out++ = '-';
  const std::uint64_t magnitude =
      value < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(value) : std::uint64_t(value);
  char raw[24];
  const int count = static_cast<int>(std::to_chars(raw, raw + sizeof raw, magnitude).ptr - raw);
  // Zeros on the left, so that one digit stands before the point.
  const int width = count > decimals ? count : decimals + 1;
  for (int k = 0; k < width; ++k) {
    if (k == width - decimals) *out++ = '.';
    *out++ = k < width - count ? '0' : raw[k - (width - count)];
  }
  return out;
}

// `value` / 10^decimals as WriteDecimal writes it.
inline std::string DecimalText(std::int64_t value, int decimals) {
  char text[96];
  return std::string(text, WriteDecimal(text, value, decimals));
}

// The steps values are painted in: unit u (a decoded sample, a colour table's value) stands for
// the value (origin + u) x 10^-decimals. Whole values are {0, 0}; a range with decimals has no
// origin. A real grid painted by its values takes the steps its range needs (RealPaintScale):
// coarser than 1 for a wide range (negative decimals), and an origin where the range lies far
// from zero for its width, so that its steps stay within 32 bits.
struct ValueScale {
  int decimals = 0;
  std::int64_t origin = 0;  // |origin| < 2^53: a double holds it exactly

  bool operator==(const ValueScale&) const = default;
  bool whole() const { return decimals == 0 && origin == 0; }
  // 10^decimals: a value times it is in steps from zero.
  double factor() const { return DecimalScale(decimals); }
  // The value of unit `unit` (or of a place between units).
  double Value(double unit) const {
    const double steps = static_cast<double>(origin) + unit;
    return decimals >= 0 ? steps / DecimalScale(decimals) : steps * DecimalScale(-decimals);
  }
  // Unit `unit` as WriteDecimal writes its value: "-0.250", "5000000".
  std::string Text(std::int64_t unit) const { return DecimalText(origin + unit, decimals); }
};

}  // namespace tavrel
