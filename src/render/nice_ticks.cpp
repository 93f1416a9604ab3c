#include "render/nice_ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>

namespace tavrel {

namespace {

// digits x 10^exponent as the double nearest to it: 0.1 * 3 would give 0.30000000000000004.
double Decimal(std::int64_t digits, int exponent) {
  char text[48];
  std::snprintf(text, sizeof text, "%llde%d", static_cast<long long>(digits), exponent);
  return std::strtod(text, nullptr);
}

// A step of mantissa x 10^exponent, the mantissa being 1, 2, 2.5 or 5 (held as tenths).
struct Step {
  int tenths;
  int exponent;

  double value() const { return Decimal(tenths, exponent - 1); }
  int decimals() const { return std::max(0, (tenths == 25 ? 1 : 0) - exponent); }
};

// The multiples of `step` from min to max (a little leeway for rounding at the ends).
std::vector<double> Multiples(const Step& step, double min, double max) {
  const double s = step.value();
  const auto first = static_cast<std::int64_t>(std::ceil(min / s - 1e-9));
  const auto last = static_cast<std::int64_t>(std::floor(max / s + 1e-9));
  std::vector<double> ticks;
  if (last - first > 64) return ticks;  // far too many: not a candidate
  for (std::int64_t i = first; i <= last; ++i)
    ticks.push_back(Decimal(i * step.tenths, step.exponent - 1));
  return ticks;
}

std::vector<double> LinearTicks(double min, double max) {
  const int top = static_cast<int>(std::floor(std::log10(max - min))) + 1;
  std::vector<double> best;
  // Decimals, then 2.5 (whose labels read less easily), then the distance from six ticks.
  std::tuple<int, int, int> best_score{1 << 30, 0, 0};
  for (int exponent = top; exponent >= top - 3; --exponent) {
    for (const int tenths : {50, 25, 20, 10}) {
      const Step step{tenths, exponent};
      std::vector<double> ticks = Multiples(step, min, max);
      const int count = static_cast<int>(ticks.size());
      if (count < 4 || count > 8) continue;
      const std::tuple<int, int, int> score{step.decimals(), tenths == 25 ? 1 : 0,
                                            std::abs(count - 6) * 2 + (count > 6 ? 1 : 0)};
      if (score < best_score) {
        best_score = score;
        best = std::move(ticks);
      }
    }
  }
  return best;
}

// The values m x 10^e within min..max for each mantissa m of `mantissas`.
std::vector<double> LogMultiples(double min, double max, std::initializer_list<int> mantissas) {
  std::vector<double> ticks;
  const int first = static_cast<int>(std::floor(std::log10(min))) - 1;
  const int last = static_cast<int>(std::ceil(std::log10(max))) + 1;
  for (int e = first; e <= last; ++e) {
    for (const int m : mantissas) {
      const double v = Decimal(m, e);
      if (v >= min * (1 - 1e-12) && v <= max * (1 + 1e-12)) ticks.push_back(v);
    }
  }
  return ticks;
}

std::vector<double> LogTicks(double min, double max) {
  const int first = static_cast<int>(std::ceil(std::log10(min) - 1e-9));
  const int last = static_cast<int>(std::floor(std::log10(max) + 1e-9));
  const int decades = last - first + 1;
  std::vector<double> powers;
  if (decades >= 2) {
    // Every power of ten, or every n-th one (1, 2, 3, 5 x 10^k) when more than 8 would show.
    for (int every : {1, 2, 3, 5, 10, 20, 30, 50, 100}) {
      powers.clear();
      for (int e = first; e <= last; ++e) {
        if (e % every == 0) powers.push_back(Decimal(1, e));
      }
      if (powers.size() <= 8) break;
    }
    if (powers.size() >= 4) return powers;
  }
  std::vector<double> ticks = LogMultiples(min, max, {1, 2, 5});
  if (ticks.size() >= 4 && ticks.size() <= 8) return ticks;
  if (ticks.size() > 8) return powers;  // two or three decades
  ticks = LogMultiples(min, max, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  if (ticks.size() >= 4 && ticks.size() <= 8) return ticks;
  return LinearTicks(min, max);
}

bool ShowsValue(const std::string& label, double value, double tolerance) {
  return std::abs(std::strtod(label.c_str(), nullptr) - value) <= tolerance;
}

std::string Formatted(double value, int digits, bool scientific) {
  char text[64];
  std::snprintf(text, sizeof text, scientific ? "%.*g" : "%.*f", digits, value);
  std::string label = text;
  if (label.starts_with('-') && label.find_first_not_of("-0.") == label.npos) {
    label.erase(0, 1);  // no "-0.00"
  }
  return label;
}

// The labels of `ticks` with the fewest digits (decimals, or significant digits when
// `scientific`) that show each value within `tolerance` and tell them apart.
std::vector<std::string> FewestDigits(const std::vector<double>& ticks, bool scientific,
                                      double tolerance) {
  std::vector<std::string> labels;
  for (int digits = scientific ? 1 : 0; digits <= 17; ++digits) {
    labels.clear();
    std::set<std::string> seen;
    bool fits = true;
    for (const double t : ticks) {
      labels.push_back(Formatted(t, digits, scientific));
      fits = fits && seen.insert(labels.back()).second && ShowsValue(labels.back(), t, tolerance);
    }
    if (fits) break;
  }
  return labels;
}

bool Scientific(double value) {
  return std::abs(value) >= 1e7 || (value != 0 && std::abs(value) < 1e-4);
}

}  // namespace

std::vector<double> NiceTicks(double min, double max, Stretch stretch) {
  if (max < min) return {};
  if (max == min) return {min};
  if (stretch == Stretch::kLog) return LogTicks(min, max);
  return LinearTicks(min, max);
}

std::vector<std::string> TickLabels(const std::vector<double>& ticks, Stretch stretch) {
  if (ticks.empty()) return {};
  if (stretch == Stretch::kLog) {
    std::vector<std::string> labels;
    for (const double t : ticks) {
      labels.push_back(FewestDigits({t}, Scientific(t), std::abs(t) * 1e-9).front());
    }
    return labels;
  }
  double largest = 0;
  for (const double t : ticks) largest = std::max(largest, std::abs(t));
  const bool scientific = std::any_of(ticks.begin(), ticks.end(), Scientific);
  return FewestDigits(ticks, scientific, largest * 1e-9);
}

}  // namespace tavrel
