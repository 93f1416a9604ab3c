// Real values painted by their decimals: samples decoded in units of 10^-decimals, and a
// picture checked cell by cell against the ramp's colour computed here from the ramp's table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "render/grid_painter.h"
#include "render/grid_renderer.h"
#include "render/named_ramps.h"

namespace tavrel {
namespace {

// The bytes of `values` as float32 samples in `order`.
std::vector<std::byte> FloatBytes(const std::vector<float>& values, ByteOrder order) {
  std::vector<std::byte> bytes(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto raw = std::bit_cast<std::uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) {
      const int shift = order == ByteOrder::kLittleEndian ? 8 * b : 8 * (3 - b);
      bytes[i * 4 + std::size_t(b)] = std::byte((raw >> shift) & 0xFF);
    }
  }
  return bytes;
}

TEST(RealValues, SamplesAreDecodedInUnitsOfTheirDecimals) {
  const struct {
    const char* name;
    SampleType type;
    ByteOrder order;
    std::vector<std::byte> bytes;  // one sample
    int decimals;
    std::int32_t expected;
  } kCases[] = {
      {"real, three decimals", SampleType::kFloat32, ByteOrder::kLittleEndian,
       FloatBytes({0.1234f}, ByteOrder::kLittleEndian), 3, 123},
      {"real, negative", SampleType::kFloat32, ByteOrder::kLittleEndian,
       FloatBytes({-0.9876f}, ByteOrder::kLittleEndian), 3, -988},
      {"real, rounded down", SampleType::kFloat32, ByteOrder::kLittleEndian,
       FloatBytes({-0.25f}, ByteOrder::kLittleEndian), 1, -3},
      {"real, a decimal float32 holds a little below it", SampleType::kFloat32,
       ByteOrder::kLittleEndian, FloatBytes({0.007f}, ByteOrder::kLittleEndian), 3, 7},
      {"real, its negative", SampleType::kFloat32, ByteOrder::kLittleEndian,
       FloatBytes({-0.007f}, ByteOrder::kLittleEndian), 3, -7},
      {"real, just below a decimal", SampleType::kFloat32, ByteOrder::kLittleEndian,
       FloatBytes({0.00699f}, ByteOrder::kLittleEndian), 3, 6},
      {"real, big-endian", SampleType::kFloat32, ByteOrder::kBigEndian,
       FloatBytes({1.5f}, ByteOrder::kBigEndian), 2, 150},
      {"real, no decimals as today", SampleType::kFloat32, ByteOrder::kLittleEndian,
       FloatBytes({0.6f}, ByteOrder::kLittleEndian), 0, 1},
      {"real, no decimals, a tie to even", SampleType::kFloat32, ByteOrder::kLittleEndian,
       FloatBytes({-2.5f}, ByteOrder::kLittleEndian), 0, -2},
      {"real, beyond 32 bits once scaled", SampleType::kFloat32, ByteOrder::kLittleEndian,
       FloatBytes({3e6f}, ByteOrder::kLittleEndian), 6, INT32_MAX},
      {"real, no data", SampleType::kFloat32, ByteOrder::kLittleEndian,
       FloatBytes({-9999.0f}, ByteOrder::kLittleEndian), 3, kNoSample},
      {"real, NaN", SampleType::kFloat32, ByteOrder::kBigEndian,
       FloatBytes({std::nanf("")}, ByteOrder::kBigEndian), 3, kNoSample},
      {"16-bit, scaled",
       SampleType::kInt16,
       ByteOrder::kLittleEndian,
       {std::byte{0xF9}, std::byte{0xFF}},
       2,
       -700},
      {"16-bit, no data stays no data",
       SampleType::kInt16,
       ByteOrder::kLittleEndian,
       {std::byte{0xF1}, std::byte{0xD8}},
       2,
       kNoSample},
      {"bytes, scaled", SampleType::kUInt8, ByteOrder::kLittleEndian, {std::byte{200}}, 3, 200'000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const GridFormat format{1, 1, c.type, c.order, -9999, SampleStorage::kBinary};
    const GridView view(format, c.bytes.data(), c.bytes.size(), {ValueScale{c.decimals, 0}});
    std::int32_t row = 0;
    ASSERT_EQ(view.DecodeRow(0, &row), 1);
    EXPECT_EQ(row, c.expected);
    EXPECT_EQ(view.Sample(0), c.expected);
  }
}

// The colour of the values from k to k + 1 (in units of 10^-decimals) painted over lo..hi
// through the 256-entry `map`: entry k - lo of a table of hi - lo entries (clamped into it),
// whose colour lies (entry + 1) / count of the way along the map, the map's two neighbouring
// entries mixed linearly and each channel rounded.
ColorValue ExpectedColor(std::int64_t k, std::int64_t lo, std::int64_t hi, const RampTable& map) {
  const std::int64_t count = hi - lo;
  const std::int64_t entry = std::clamp<std::int64_t>(k - lo, 0, count - 1);
  const double position = double(entry + 1) * 255 / double(count);
  const int below = std::min(static_cast<int>(std::floor(position)), 255);
  const int above = std::min(below + 1, 255);
  const double fraction = position - below;
  int channel[3];
  for (int c = 0; c < 3; ++c) {
    const double x = (map[std::size_t(below)][c] +
                      fraction * (map[std::size_t(above)][c] - map[std::size_t(below)][c])) *
                     255.0;
    channel[c] = static_cast<int>(std::nearbyint(x));  // the default mode: half to even
  }
  return RGB(channel[0], channel[1], channel[2]);
}

TEST(RealValues, ARealGridIsPaintedByItsValuesThroughTheRamp) {
  const RampTable* viridis = FindNamedRamp("viridis");
  ASSERT_NE(viridis, nullptr);
  const struct {
    const char* name;
    std::int64_t first;  // the cells' steps climb evenly from first to last
    std::int64_t last;
    ValueRange range;  // in units of 10^-decimals
    int decimals;
  } kCases[] = {
      {"-1..1 over -1..1", -1000, 1000, {-1000, 1000}, 3},
      {"beyond the range on both sides", -1400, 1300, {-1000, 1000}, 3},
      {"a narrow range", 1990, 2110, {2000, 2100}, 4},
      {"a range with one decimal", -17, 22, {-15, 20}, 1},
      {"six decimals", -1500, 1500, {-1000, 1000}, 6},
  };
  constexpr int kWidth = 401;
  constexpr int kHeight = 5;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Cell i holds a value a fraction of a step above step k: painted as step k.
    std::vector<std::int64_t> steps(kWidth * kHeight);
    std::vector<float> values(steps.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      steps[i] = c.first + (c.last - c.first) * std::int64_t(i) / std::int64_t(values.size() - 1);
      const double fraction = 0.1 + 0.8 * double(i % 7) / 6;
      values[i] = static_cast<float>((double(steps[i]) + fraction) / std::pow(10.0, c.decimals));
    }
    values[7] = std::nanf("");
    values[8] = -9999.0f;
    const std::vector<std::byte> bytes = FloatBytes(values, ByteOrder::kLittleEndian);
    GridFormat format{kWidth,
                      kHeight,
                      SampleType::kFloat32,
                      ByteOrder::kLittleEndian,
                      -9999,
                      SampleStorage::kBinary};
    RenderSettings settings;
    settings.decimals = c.decimals;
    settings.range = c.range;
    settings.ramp = TableRamp{viridis, false};
    settings.legend = LegendStyle::kNone;
    const RenderedGrid rendered =
        RenderGrid(GridView(format, bytes.data(), bytes.size()), settings);
    ASSERT_NE(rendered.image(), nullptr);
    ASSERT_TRUE(rendered.table);
    EXPECT_EQ(rendered.table->scale().decimals, c.decimals);
    // Painted whole, a row holds fewer cells than the table has values: each row painted alone
    // takes the way through the table's colours one sample at a time.
    Bitmap by_rows(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      PaintRows(GridView(format, bytes.data(), bytes.size(), {ValueScale{c.decimals, 0}}),
                *rendered.table, y, 1, by_rows);
    }
    for (const Bitmap* image : {rendered.image(), &by_rows}) {
      SCOPED_TRACE(image == &by_rows ? "row by row" : "whole");
      int wrong = 0;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const std::size_t i = std::size_t(y) * kWidth + std::size_t(x);
          const ColorValue want = i == 7 || i == 8
                                      ? kWhite
                                      : ExpectedColor(steps[i], c.range.min, c.range.max, *viridis);
          const ColorValue got = ColorFromPixel(image->ScanLine(y)[x]);
          if (got != want && ++wrong <= 3) {
            ADD_FAILURE() << "cell " << x << "," << y << " value " << values[i];
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// v x 10^decimals plus 1.2e-7 of its size (about a float32 step, so that the float32 a little
// below a decimal counts as that decimal) but no more than half a step, rounded down and kept
// within the 32 bits above no data; none where the sum lies too close to a whole number for the
// doubles' rounding not to decide. In long double, which holds the product exactly.
std::optional<std::int64_t> ExpectedStep(float v, int decimals) {
  if (std::isinf(v)) return v < 0 ? kNoSample + 1 : INT32_MAX;
  const long double x = static_cast<long double>(v) * std::pow(10.0L, decimals);
  const long double y = x + std::min(std::fabs(x) * static_cast<long double>(1.2e-7), 0.5L);
  const long double nearest = std::nearbyint(y);
  if (y != nearest && std::fabs(y - nearest) <= std::fabs(x) * 1e-12L) return std::nullopt;
  return static_cast<std::int64_t>(std::clamp(
      std::floor(y), static_cast<long double>(kNoSample + 1), static_cast<long double>(INT32_MAX)));
}

TEST(RealValues, RowsDecodeAsTheRuleSaysInEveryWayOfReadingThem) {
  // Decimals as float32 holds them and their neighbours a step or two away, values whose
  // product with 10^decimals lies beyond 32 bits, zeros, tiny and infinite values, no data.
  std::vector<float> values = {0.0f,   -0.0f,   1e-30f,   -1e-30f,  1e-45f,    3e6f,         -3e6f,
                               2.5e3f, -2.5e3f, -9999.0f, INFINITY, -INFINITY, std::nanf("")};
  for (int k = -60; k <= 60; ++k) {
    for (const double unit : {0.1, 0.001, 0.000001, 7.0}) {
      const float decimal = static_cast<float>(k * unit);
      for (const int steps : {-2, -1, 0, 1, 2}) {
        float v = decimal;
        for (int i = 0; i < std::abs(steps); ++i) v = std::nextafter(v, steps < 0 ? -1e9f : 1e9f);
        values.push_back(v);
      }
    }
  }
  std::uint32_t seed = 7;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    values.push_back(static_cast<float>(int(seed >> 8) % 2000001 - 1000000) / 997.0f);
  }
  // Rows of a width that is no multiple of four, so that every row ends in a part-block.
  const int width = 7 * 4 + 3;
  values.resize((values.size() + width - 1) / width * width, 0.5f);
  const int height = static_cast<int>(values.size()) / width;
  const struct {
    std::int32_t low;
    std::int32_t high;
  } kWindows[] = {{-1000, 1000}, {-5, 5}, {0, 0}, {-(1 << 29), 1 << 30}};
  for (const int decimals : {1, 3, 6}) {
    for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
      SCOPED_TRACE(std::to_string(decimals) + " decimals, " +
                   (order == ByteOrder::kLittleEndian ? "little-endian" : "big-endian"));
      GridFormat format{width, height, SampleType::kFloat32, order, -9999, SampleStorage::kBinary};
      const std::vector<std::byte> bytes = FloatBytes(values, order);
      const GridView view(format, bytes.data(), bytes.size(), {ValueScale{decimals, 0}});
      std::vector<std::int32_t> row(width);
      std::vector<std::int32_t> indexes(width);
      int wrong = 0;
      for (int y = 0; y < height; ++y) {
        ASSERT_EQ(view.DecodeRow(y, row.data()), width);
        for (int x = 0; x < width; ++x) {
          const std::size_t k = std::size_t(y) * width + std::size_t(x);
          const float v = values[k];
          const bool missing = std::isnan(v) || v == -9999.0f;
          const std::optional<std::int64_t> want =
              missing ? std::optional<std::int64_t>(kNoSample) : ExpectedStep(v, decimals);
          if ((want && row[std::size_t(x)] != *want) || view.Sample(k) != row[std::size_t(x)]) {
            if (++wrong <= 5) ADD_FAILURE() << "sample " << k << " = " << v;
          }
        }
        for (const auto& w : kWindows) {
          ASSERT_EQ(view.DecodeRowIndexes(y, w.low, w.high, indexes.data()), width);
          for (int x = 0; x < width; ++x) {
            const std::int32_t s = row[std::size_t(x)];
            const std::int64_t want =
                s == kNoSample ? 0 : std::clamp(s, w.low, w.high) - std::int64_t{w.low} + 1;
            if (indexes[std::size_t(x)] != want && ++wrong <= 5) {
              ADD_FAILURE() << "index of " << s << " in " << w.low << ".." << w.high;
            }
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(RealValues, MinusOneToOneShowsTheRampsFullSetOfColours) {
  const RampTable* viridis = FindNamedRamp("viridis");
  ASSERT_NE(viridis, nullptr);
  std::vector<float> values(2001);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = -1.0f + float(i) / 1000.0f;
  const std::vector<std::byte> bytes = FloatBytes(values, ByteOrder::kLittleEndian);
  GridFormat format{
      2001, 1, SampleType::kFloat32, ByteOrder::kLittleEndian, {}, SampleStorage::kBinary};
  RenderSettings settings;
  settings.range = ValueRange{-1, 1};
  settings.ramp = TableRamp{viridis, false};
  settings.legend = LegendStyle::kNone;
  const auto colours = [&](int decimals) {
    settings.decimals = decimals;
    settings.range = ValueRange{-static_cast<std::int32_t>(std::pow(10, decimals)),
                                static_cast<std::int32_t>(std::pow(10, decimals))};
    const RenderedGrid rendered =
        RenderGrid(GridView(format, bytes.data(), bytes.size()), settings);
    std::set<ColorValue> seen;
    for (int x = 0; x < 2001; ++x) seen.insert(ColorFromPixel(rendered.image()->ScanLine(0)[x]));
    return seen.size();
  };
  // Rounded to whole values, -1..1 is two colours; with three decimals every colour of the map.
  EXPECT_EQ(colours(0), 2u);
  std::set<ColorValue> map;
  for (const auto& entry : *viridis) {
    map.insert(RGB(static_cast<int>(std::nearbyint(entry[0] * 255)),
                   static_cast<int>(std::nearbyint(entry[1] * 255)),
                   static_cast<int>(std::nearbyint(entry[2] * 255))));
  }
  EXPECT_GE(colours(3), map.size());
}

}  // namespace
}  // namespace tavrel
