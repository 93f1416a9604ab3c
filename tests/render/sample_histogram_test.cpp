#include "render/sample_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace tavrel {
namespace {

// A float grid of `values` (NaN for no data) as its bytes, and the valid values as DecodeRow
// rounds them.
struct RealGrid {
  GridFormat format;
  std::vector<std::byte> bytes;
  std::vector<std::int32_t> valid;
};

RealGrid MakeRealGrid(const std::vector<float>& values, int width) {
  RealGrid grid;
  grid.format = GridFormat{width,
                           static_cast<int>(values.size()) / width,
                           SampleType::kFloat32,
                           ByteOrder::kLittleEndian,
                           -9999.0,
                           SampleStorage::kBinary};
  for (const float v : values) {
    const auto raw = std::bit_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) grid.bytes.push_back(std::byte((raw >> (8 * b)) & 0xFF));
    if (v != -9999.0f) grid.valid.push_back(static_cast<std::int32_t>(RoundHalfEven(v)));
  }
  return grid;
}

// The nearest-rank percentile by sorting: the smallest v with at least p % of samples <= v.
std::int32_t SortedPercentile(std::vector<std::int32_t> values, double p) {
  std::sort(values.begin(), values.end());
  const auto rank = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(values.size()) - 1e-9)));
  return values[rank - 1];
}

TEST(PercentileRange, MatchesACountBySortingNearAndFarFromSixteenBits) {
  std::mt19937 random(7);
  struct Case {
    const char* name;
    std::function<float()> draw;
  };
  const Case kCases[] = {
      {"16-bit values",
       [&] { return float(std::uniform_int_distribution<int>(-3000, 9000)(random)); }},
      {"values far beyond 16 bits",
       [&] { return float(std::normal_distribution<double>(2e6, 3e6)(random)); }},
      {"a few outliers among small values",
       [&] {
         const int k = std::uniform_int_distribution<int>(0, 999)(random);
         return k == 0 ? -5e7f : k == 1 ? 8e8f : float(k % 300);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<float> values(300 * 200);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = i % 17 == 0 ? -9999.0f : c.draw();
    const RealGrid grid = MakeRealGrid(values, 300);
    const GridView view(grid.format, grid.bytes.data(), grid.bytes.size());
    int passes = 0;
    const HistogramPass pass = [&](SampleHistogram& histogram) {
      ++passes;
      histogram.Add(view);
    };
    for (const auto& [low, high] : {std::pair{0.0, 100.0},
                                    {2.0, 98.0},
                                    {0.5, 50.0},
                                    {33.333333, 66.666667},
                                    {100.0, 100.0}}) {
      SCOPED_TRACE(std::to_string(low) + " to " + std::to_string(high));
      passes = 0;
      const std::optional<ValueRange> range =
          PercentileRange(Percentiles{std::llround(low * 1e6), std::llround(high * 1e6)}, pass);
      ASSERT_TRUE(range);
      EXPECT_EQ(range->min, SortedPercentile(grid.valid, low));
      EXPECT_EQ(range->max, SortedPercentile(grid.valid, high));
      EXPECT_LE(passes, 2);
    }
  }
}

TEST(PercentileRange, NeedsOnePassForSixteenBitSamplesAndNoneValid) {
  const RealGrid grid = MakeRealGrid({-9999.0f, 5.0f, 1.0f, -9999.0f, 3.0f, 2.0f}, 3);
  const GridView view(grid.format, grid.bytes.data(), grid.bytes.size());
  int passes = 0;
  const auto range = PercentileRange(Percentiles{25'000'000, 75'000'000},
                                     [&](SampleHistogram& h) { ++passes, h.Add(view); });
  EXPECT_EQ(range, (ValueRange{1, 3}));  // of 1 2 3 5: ranks 1 and 3
  EXPECT_EQ(passes, 1);
  const RealGrid empty = MakeRealGrid({-9999.0f, -9999.0f}, 2);
  const GridView none(empty.format, empty.bytes.data(), empty.bytes.size());
  EXPECT_FALSE(PercentileRange(Percentiles{0, Percentiles::kWhole},
                               [&](SampleHistogram& h) { h.Add(none); }));
}

// Real values' percentiles are the float32s themselves, however small or large their range,
// as a sort of the values finds them; infinities are no values to count.
TEST(PercentileValues, MatchesASortOfTheValuesOfTinyAndHugeRanges) {
  std::mt19937 random(11);
  const struct {
    const char* name;
    double low;
    double high;
  } kRanges[] = {{"a tiny range about zero", -0.0022, 0.0040},
                 {"halves", 0.25, 0.75},
                 {"beyond 32 bits", 0, 5e9},
                 {"far from zero for its width", 1e8, 1e8 + 4096},
                 {"either side of zero, huge", -3e37, 2e38}};
  for (const auto& r : kRanges) {
    SCOPED_TRACE(r.name);
    std::vector<float> values(240 * 100);
    std::vector<float> valid;
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] =
          i % 13 == 0 ? -9999.0f
          : i % 101 == 0
              ? INFINITY
              : static_cast<float>(std::uniform_real_distribution<double>(r.low, r.high)(random));
      if (std::isfinite(values[i]) && values[i] != -9999.0f) valid.push_back(values[i]);
    }
    std::sort(valid.begin(), valid.end());
    const RealGrid grid = MakeRealGrid(values, 240);
    const GridView view(grid.format, grid.bytes.data(), grid.bytes.size());
    const auto nearest_rank = [&](double p) {
      const auto rank = std::max<std::size_t>(
          1, static_cast<std::size_t>(std::ceil(p / 100 * double(valid.size()) - 1e-9)));
      return double(valid[rank - 1]);
    };
    for (const auto& [low, high] : {std::pair{0.0, 100.0}, {2.0, 98.0}, {50.0, 50.0}}) {
      SCOPED_TRACE(std::to_string(low) + " to " + std::to_string(high));
      const std::optional<RealRange> range =
          PercentileValues(Percentiles{std::llround(low * 1e6), std::llround(high * 1e6)},
                           [&](SampleHistogram& h) { h.Add(view); });
      ASSERT_TRUE(range);
      EXPECT_EQ(range->min, nearest_rank(low));
      EXPECT_EQ(range->max, nearest_rank(high));
    }
  }
}

TEST(OrderKey, OrdersFloatsAsTheirValuesAndComesBack) {
  const float kValues[] = {-INFINITY, -3.4e38f, -1.0f,  -1e-30f, -1e-45f, -0.0f,   0.0f,
                           1e-45f,    1e-30f,   0.007f, 1.0f,    3.4e38f, INFINITY};
  for (std::size_t i = 0; i < std::size(kValues); ++i) {
    SCOPED_TRACE(kValues[i]);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(KeyValue(OrderKey(kValues[i]))),
              std::bit_cast<std::uint32_t>(kValues[i]));
    if (i > 0) {
      EXPECT_LT(OrderKey(kValues[i - 1]), OrderKey(kValues[i]));
    }
  }
}

TEST(SymmetricRange, WidensAboutZeroOrRefusesPastThirtyTwoBits) {
  EXPECT_EQ(SymmetricRange({-20, 50}), (ValueRange{-50, 50}));
  EXPECT_EQ(SymmetricRange({-70, 5}), (ValueRange{-70, 70}));
  EXPECT_EQ(SymmetricRange({10, 30}), (ValueRange{-30, 30}));
  EXPECT_EQ(SymmetricRange({INT32_MAX, INT32_MAX}), (ValueRange{-INT32_MAX, INT32_MAX}));
  EXPECT_FALSE(SymmetricRange({INT32_MIN, 0}));
}

}  // namespace
}  // namespace tavrel
