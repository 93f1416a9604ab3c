/*
 * Holds ColorLookup to the answers of the whole colour table, and ColorTableFileBytes to the size
 * of the file really written. MakeColorRamp supplies the reference in both tests, so these check
 * agreement and not the colours themselves.
 */
#include "render/color_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/color_table_file.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

const ColorPair kColors = {255, 0, 0, 0, 128, 255};

// The lookup must answer exactly what the whole table answers under the clamp rule, for every
// 16-bit sample and every entry the legend of a 1450-row image reads, however wide the range.
TEST(ColorLookup, AgreesWithTheWholeTableForEverySampleAndLegendEntry) {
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
  };
  for (const auto& r : kRanges) {
    SCOPED_TRACE(r.name);
    std::int32_t count = 0;
    const ColorTable table = MakeColorRamp(r.min, r.max, kColors, count);
    std::vector<std::pair<std::int32_t, ColorValue>> walked;
    // FromRamp needs the count that MakeColorRamp has just set. The callback must be given each
    // entry once, in order from r.min, even where the range is far wider than the samples.
    const ColorLookup lookup = ColorLookup::FromRamp(
        r.min, count, kColors, 1450,
        [&](std::int32_t value, ColorValue c) { walked.emplace_back(value, c); });

    ASSERT_EQ(walked.size(), static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      ASSERT_EQ(walked[i], std::make_pair(r.min + i, table[i])) << i;
    }
    for (std::int32_t s = -32768; s <= 32767; ++s) {
      // The clamp rule: for 40000..90000 each sample lies below the range and takes entry 0; for
      // -90000..-40000 each lies above it and takes the last.
      const std::int64_t index = std::clamp<std::int64_t>(std::int64_t{s} - r.min, 0, count - 1);
      ASSERT_EQ(lookup.ForSample(static_cast<std::int16_t>(s)), table[index]) << s;
    }
    // 2900 is two entries for each of the 1450 rows passed to FromRamp.
    for (std::int32_t i = 0; i < std::min(count, 2900); ++i) {
      ASSERT_EQ(lookup.Entry(i), table[i]) << i;
    }
    EXPECT_EQ(lookup.Entry(count - 1), table[count - 1]);
  }
}

TEST(ColorTableFileBytes, IsTheSizeOfTheFileWritten) {
  testing::TempDir dir;
  const std::pair<std::int32_t, std::int32_t> kRanges[] = {{-5, -2},        {0, 1}, {-12, 130},
                                                           {-1000, 100001}, {5, 5}, {9999, -9999}};
  for (const auto& [min, max] : kRanges) {
    SCOPED_TRACE(std::to_string(min) + ".." + std::to_string(max));
    std::int32_t count = 0;
    const ColorTable table = MakeColorRamp(min, max, kColors, count);
    WriteColorTable(dir.File("a.img"), min, table.get(), count);
    EXPECT_EQ(ColorTableFileBytes(min, max),
              testing::ReadFileBytes(dir.File("a.img.colors")).size());
  }
  // A range far too long to write in a test, against a count of its lines' lengths.
  std::uint64_t bytes = 0;
  // Stops before the upper end, as a ramp's table has max - min entries counted from min.
  for (std::int32_t v = -2'000'000; v < 3'000'000; ++v) {
    int digits = 1;
    for (std::int32_t m = v < 0 ? -v : v; m >= 10; m /= 10) ++digits;
    // Each line has 12 characters besides its digits: " = #", six hex digits, CR and LF. A minus
    // sign adds one, so -5 takes 14.
    bytes += static_cast<std::uint64_t>(digits + (v < 0 ? 13 : 12));
  }
  EXPECT_EQ(ColorTableFileBytes(-2'000'000, 3'000'000), bytes);
}

}  // namespace
}  // namespace tavrel
