#include "render/color_ramp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "render/color_table.h"
#include "render/named_ramps.h"

namespace tavrel {
namespace {

struct RampCase {
  const char* name;
  std::int32_t min;
  std::int32_t max;
  ColorPair colors;
  std::vector<ColorValue> want;
};

TEST(MakeColorRamp, BuildsEntriesByRepeatedStepsRoundedHalfToEven) {
  const RampCase kCases[] = {
      {"ties 127.5 and 2.5 go to even",
       0,
       4,
       {0, 0, 0, 255, 0, 10},
       {RGB(64, 0, 2), RGB(128, 0, 5), RGB(191, 0, 8), RGB(255, 0, 10)}},
      {"0.5 rounds down, 1.5 up", 0, 2, {0, 0, 0, 1, 3, 0}, {RGB(0, 2, 0), RGB(1, 3, 0)}},
      {"negative range, start not in table",
       -5,
       -2,
       {0, 0, 0, 255, 255, 255},
       {RGB(85, 85, 85), RGB(170, 170, 170), RGB(255, 255, 255)}},
      {"one entry is the end colour", 10, 11, {1, 2, 3, 200, 100, 50}, {RGB(200, 100, 50)}},
      {"equal colours", 0, 3, {7, 8, 9, 7, 8, 9}, {RGB(7, 8, 9), RGB(7, 8, 9), RGB(7, 8, 9)}},
      {"downward channel", 0, 2, {255, 0, 0, 0, 0, 0}, {RGB(128, 0, 0), RGB(0, 0, 0)}},
  };
  for (const RampCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const ColorTable table = MakeColorRamp(c.min, c.max, c.colors);
    ASSERT_EQ(table.count(), static_cast<std::int32_t>(c.want.size()));
    std::vector<ColorValue> entries;
    for (std::int32_t i = 0; i < table.count(); ++i) entries.push_back(table.Entry(i));
    EXPECT_EQ(entries, c.want);
  }
}

TEST(MakeColorRamp, LongRangeEndsExactlyOnTheEndColor) {
  const ColorTable table = MakeColorRamp(-1000, 31000, {255, 0, 0, 0, 128, 0});
  ASSERT_EQ(table.count(), 32000);
  EXPECT_EQ(table.Entry(31999), RGB(0, 128, 0));
}

TEST(MakeColorRamp, EmptyAndInvertedRanges) {
  EXPECT_EQ(MakeColorRamp(5, 5, {}).count(), 0);   // no table
  EXPECT_EQ(MakeColorRamp(3, 1, {}).count(), -2);  // a table without entries
}

TEST(MakeColorRamp, RangesTooWideForATableAreRejectedByName) {
  struct Case {
    std::int32_t min;
    std::int32_t max;
    bool ok;
  };
  constexpr Case kCases[] = {
      {0, (1 << 29) - 1, true},  {0, 1 << 29, false}, {INT_MIN, INT_MAX, false},
      {INT_MAX, INT_MIN, false}, {9999, -9999, true}, {-268435456, 268435456, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
    if (c.ok) {
      EXPECT_NO_THROW(CheckColorRange(c.min, c.max));
    } else {
      try {
        CheckColorRange(c.min, c.max);
        ADD_FAILURE() << "not rejected";
      } catch (const RangeError& e) {
        EXPECT_NE(
            std::string(e.what()).find(std::to_string(c.min) + " to " + std::to_string(c.max)),
            std::string::npos)
            << e.what();
      }
    }
  }
  EXPECT_THROW(MakeColorRamp(0, 1 << 29, {}), RangeError);
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// Entry i of a table of `count` values from 0.
ColorValue EntryOf(const RampSpec& ramp, std::int32_t count, std::int32_t i) {
  const ColorTable table(ValueRange{0, count}, ramp, 100);
  return table.Entry(i);
}

TEST(NamedRamps, EntriesFollowThePublishedTables) {
  // A table of 255 values meets the map's entries: entry i is map entry i + 1, rounded.
  struct Case {
    const char* name;
    bool reversed;
    std::int32_t count;
    std::int32_t i;
    ColorValue want;
  };
  const Case kCases[] = {
      {"viridis", false, 255, 254, RGB(253, 231, 37)},  // the last entry, #FDE725
      {"viridis", false, 255, 127, RGB(33, 145, 140)},  // map entry 128, #21918C
      {"viridis", true, 255, 254, RGB(68, 1, 84)},      // reversed: ends on the first, #440154
      {"cividis", false, 255, 254, RGB(254, 232, 56)},  // 253.91, 231.88, 55.53
      {"magma", false, 255, 127, RGB(183, 55, 121)},    // 182.68, 54.82, 121.20
      {"inferno", false, 255, 63, RGB(87, 16, 110)},    // 87.08, 15.89, 109.50
      {"plasma", false, 255, 199, RGB(251, 161, 57)},   // 250.97, 160.58, 57.27
      {"gray", false, 255, 99, RGB(100, 100, 100)},
      // Between entries: t = 1/2 lies halfway between gray 127 and 128; ties go to even.
      {"gray", false, 2, 0, RGB(128, 128, 128)},
      {"gray", false, 1, 0, RGB(255, 255, 255)},  // one value: the map's end
      {"gray", true, 1, 0, RGB(0, 0, 0)},
      // t = 1/510: halfway between viridis entries 0 and 1 (68.09/68.47, 1.24/2.45, 84.00/85.53).
      {"viridis", false, 510, 0, RGB(68, 2, 85)},
      // NAME_r is the map reversed, and reversed again runs forward.
      {"viridis_r", false, 255, 254, RGB(68, 1, 84)},
      {"viridis_r", true, 255, 254, RGB(253, 231, 37)},
      // A map of 510 entries: 509 values meet them, entry i at map entry i + 1. Recorded from
      // matplotlib 3.6.3: to_hex(colormaps["twilight"](k)) for k = 255, 509 and 254.
      {"twilight", false, 509, 254, RGB(0x2f, 0x14, 0x36)},
      {"twilight", false, 509, 508, RGB(0xe2, 0xd9, 0xe2)},
      {"twilight_r", false, 509, 254, RGB(0x30, 0x14, 0x37)},  // at 255 of the reverse: 254
      // Recorded from matplotlib 3.6.3: to_hex(colormaps["RdBu"](k)) for k = 128, 255, 0.
      {"RdBu", false, 255, 127, RGB(0xf6, 0xf7, 0xf7)},
      {"RdBu", false, 255, 254, RGB(0x05, 0x30, 0x61)},
      {"RdBu_r", false, 255, 254, RGB(0x67, 0x00, 0x1f)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + (c.reversed ? " reversed" : "") + " entry " +
                 std::to_string(c.i) + " of " + std::to_string(c.count));
    const RampTable* table = FindNamedRamp(c.name);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(EntryOf(TableRamp{table, c.reversed}, c.count, c.i), c.want);
  }
  for (const char* name : {"Viridis", "rdbu", "viridis_R", "viridis_r_r", "_r", ""}) {
    EXPECT_EQ(FindNamedRamp(name), nullptr) << name;  // names are exact
  }
}

TEST(NamedRamps, EveryNameIsFoundAndListedWithItsReverse) {
  const std::vector<std::string> names = NamedRampNames();
  const std::string list = NamedRampList();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const RampTable* table = FindNamedRamp(name);
    ASSERT_NE(table, nullptr);
    EXPECT_GE(table->size(), 2u);
    if (name.ends_with("_r")) {
      EXPECT_NE(std::find(names.begin(), names.end(), name.substr(0, name.size() - 2)),
                names.end());
    } else {
      EXPECT_NE(list.find(name + (name == "twilight" ? ";" : ",")), std::string::npos) << list;
      EXPECT_NE(std::find(names.begin(), names.end(), name + "_r"), names.end());
    }
  }
  EXPECT_EQ(names.size(), 44u);
  EXPECT_TRUE(list.starts_with("viridis, cividis, magma, inferno, plasma, gray, turbo, RdBu"));
  EXPECT_TRUE(list.ends_with("twilight; NAME_r runs any of them the other way")) << list;
}

TEST(NamedRamps, AListBrokenIntoLinesKeepsEveryWordWithinTheWidth) {
  for (const std::size_t width : {20u, 55u, 80u}) {
    SCOPED_TRACE(width);
    const std::string lines = NamedRampList(width);
    std::string joined;
    for (std::size_t start = 0; start <= lines.size();) {
      const std::size_t end = std::min(lines.find('\n', start), lines.size());
      EXPECT_LE(end - start, width) << lines.substr(start, end - start);
      joined += (joined.empty() ? "" : " ") + lines.substr(start, end - start);
      start = end + 1;
    }
    EXPECT_EQ(joined, NamedRampList());
  }
}

TEST(NamedRamps, ALongTableRunsMonotonouslyThroughGray) {
  const RampSpec gray = TableRamp{FindNamedRamp("gray"), false};
  const ColorTable table(ValueRange{-40000, 40000}, gray, 100);
  std::uint8_t previous = 0;
  for (std::int32_t i = 0; i < table.count(); i += 97) {
    const ColorValue c = table.Entry(i);
    ASSERT_EQ(GetRValue(c), GetGValue(c));
    ASSERT_GE(GetRValue(c), previous);
    previous = GetRValue(c);
  }
  EXPECT_EQ(table.Entry(table.count() - 1), RGB(255, 255, 255));
}

}  // namespace
}  // namespace tavrel
