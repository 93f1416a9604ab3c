#include "render/color_ramp.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "render/color_table.h"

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
