#pragma once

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

// The most decimals a run paints real values with: values are held as integers in units of
// 10^-decimals.
inline constexpr int kMostDecimals = 6;

// 10^decimals, the factor from a real value to the integer a scaled run paints it as.
inline double DecimalScale(int decimals) {
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  return scale;
}

// Writes `value` / 10^decimals at `out` in fixed point with exactly `decimals` decimals ("-0.05"
// for -5 with 2; plain "%d" with 0) and returns the end. `out` needs room for 13 + decimals
// characters. REQUIRES: 0 <= decimals <= kMostDecimals.
inline char* WriteDecimal(char* out, std::int64_t value, int decimals) {
  if (decimals == 0) return std::to_chars(out, out + 21, value).ptr;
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
  char text[40];
  return std::string(text, WriteDecimal(text, value, decimals));
}

}  // namespace tavrel
