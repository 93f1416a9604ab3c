#include "render/color_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "outputs/color_table_file.h"
#include "render/named_ramps.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

const ColorPair kColors = {255, 0, 0, 0, 128, 255};

// A long table must answer exactly what a whole table of the same ramp answers under the clamp
// rule, for every 16-bit sample and every entry the legend of a 1450-row image reads, and write
// every entry, however wide the range.
TEST(ColorTable, KeepsWhatAnImageNeedsAndWalksEveryEntryOfAnyRange) {
  const struct {
    const char* name;
    std::int32_t min;
    std::int32_t max;
  } kRanges[] = {
      {"one entry", 7, 8},
      {"ordinary", -20, 80},
      {"wider than the samples", -100000, 150000},
      {"wholly above the samples", 40000, 90000},
      {"wholly below the samples", -90000, -40000},
      {"ends just inside", -32767, 32767},
      {"longer than a table held whole", -700000, 900000},
  };
  for (const auto& r : kRanges) {
    SCOPED_TRACE(r.name);
    const std::int32_t count = r.max - r.min;
    // The reference: every entry of the ramp, as a plain list.
    std::vector<ColorValue> whole;
    RampWalk walk(count, kColors);
    for (std::int32_t i = 0; i < count; ++i) whole.push_back(walk.Next());

    const ColorTable table(ValueRange{r.min, r.max}, LinearRamp{kColors}, 1450);
    std::vector<std::pair<std::int32_t, ColorValue>> walked;
    table.ForEachEntry([&](std::int32_t value, ColorValue c) { walked.emplace_back(value, c); });
    ASSERT_EQ(walked.size(), static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      ASSERT_EQ(walked[i], std::make_pair(r.min + i, whole[i])) << i;
    }
    for (std::int32_t s = -32768; s <= 32767; ++s) {
      const std::int64_t index = std::clamp<std::int64_t>(std::int64_t{s} - r.min, 0, count - 1);
      ASSERT_EQ(table.Color(s), whole[index]) << s;
    }
    for (std::int32_t i = 0; i < std::min(count, 2900); ++i)
      ASSERT_EQ(table.Entry(i), whole[i]) << i;
    EXPECT_EQ(table.Entry(count - 1), whole[count - 1]);
  }
}

// Under a stretch, value k takes the ramp's colour where k + 0.5 lies between the range's ends
// by its logarithm or square root: worked out here from the ramp's own numbers.
TEST(ColorTable, StretchesSpreadValuesByTheirLogarithmOrSquareRoot) {
  const auto half_even = [](double x) {
    const double r = std::nearbyint(x);  // the default rounding: to nearest, ties to even
    return static_cast<int>(std::clamp(r, 0.0, 255.0));
  };
  const RampTable& viridis = *FindNamedRamp("viridis");
  const auto viridis_at = [&](double t) {
    const double position = t * 255;
    const int below = std::min(static_cast<int>(position), 255);
    const int above = std::min(below + 1, 255);
    int channel[3];
    for (int c = 0; c < 3; ++c) {
      const double low = viridis[below][c];
      const double high = viridis[above][c];
      channel[c] = half_even((low + (position - below) * (high - low)) * 255);
    }
    return RGB(channel[0], channel[1], channel[2]);
  };
  const auto two_colours_at = [&](double t) {
    return RGB(half_even(255 * (1 - t)), half_even(128 * t), half_even(255 * t));
  };
  {
    SCOPED_TRACE("log, viridis, 1 to 10000");
    const ColorTable table({1, 10000}, TableRamp{&viridis, false}, 1450, {-50, 20000},
                           Stretch::kLog);
    ASSERT_EQ(table.count(), 9999);
    for (std::int32_t k = 1; k < 10000; ++k) {
      ASSERT_EQ(table.Color(k), viridis_at(std::log10(k + 0.5) / 4)) << k;
    }
    // At or below zero, below the range: the first entry's colour.
    for (const std::int32_t k : {0, -1, -50}) EXPECT_EQ(table.Color(k), table.Entry(0));
    EXPECT_EQ(table.Color(20000), table.Entry(9998));
  }
  {
    SCOPED_TRACE("square root, two colours, 0 to 400");
    const ColorTable table({0, 400}, LinearRamp{kColors}, 1450, ColorTable::kInt16Values,
                           Stretch::kSqrt);
    for (std::int32_t k = 0; k < 400; ++k) {
      ASSERT_EQ(table.Color(k), two_colours_at(std::sqrt(k + 0.5) / 20)) << k;
    }
  }
  // Ranges the stretch cannot take are refused, saying why.
  for (const auto& [range, stretch] :
       {std::pair{ValueRange{0, 100}, Stretch::kLog}, std::pair{ValueRange{-5, 100}, Stretch::kLog},
        std::pair{ValueRange{-1, 100}, Stretch::kSqrt}}) {
    SCOPED_TRACE(StretchName(stretch));
    try {
      ColorTable table(range, LinearRamp{kColors}, 1450, ColorTable::kInt16Values, stretch);
      ADD_FAILURE() << "not refused";
    } catch (const RangeError& error) {
      EXPECT_NE(std::string(error.what()).find("stretch needs a range"), std::string::npos);
    }
  }
}

TEST(ColorTableFileBytes, IsTheSizeOfTheFileWritten) {
  testing::TempDir dir;
  const std::pair<std::int32_t, std::int32_t> kRanges[] = {{-5, -2},        {0, 1}, {-12, 130},
                                                           {-1000, 100001}, {5, 5}, {9999, -9999}};
  for (const auto& [min, max] : kRanges) {
    SCOPED_TRACE(std::to_string(min) + ".." + std::to_string(max));
    WriteColorTable(dir.File("a.img"), MakeColorRamp(min, max, kColors));
    EXPECT_EQ(ColorTableFileBytes(min, max),
              testing::ReadFileBytes(dir.File("a.img.colors")).size());
  }
  // A range far too long to write in a test, against a count of its lines' lengths.
  std::uint64_t bytes = 0;
  for (std::int32_t v = -2'000'000; v < 3'000'000; ++v) {
    int digits = 1;
    for (std::int32_t m = v < 0 ? -v : v; m >= 10; m /= 10) ++digits;
    bytes += static_cast<std::uint64_t>(digits + (v < 0 ? 13 : 12));
  }
  EXPECT_EQ(ColorTableFileBytes(-2'000'000, 3'000'000), bytes);
}

}  // namespace
}  // namespace tavrel
