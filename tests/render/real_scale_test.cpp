// The steps a real range is painted in: worked by hand from the rule (the fewest decimals that
// give the range a thousand steps, or the ramp's own, an origin when the range lies far from
// zero for its width).
#include "render/real_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "render/color_file.h"
#include "render/named_ramps.h"

namespace tavrel {
namespace {

const RampSpec kTwoColours = LinearRamp{{255, 0, 0, 0, 128, 0}};

TEST(RealPaintScale, GivesEveryRangeAThousandStepsOrTheRampsWithinThirtyTwoBits) {
  // Black, white, black, white, black: 4 x 255 levels along it.
  const RampSpec stripes = ColorFileRamp{std::make_shared<const ColorFile>(ColorFile::Parse(
      "0% 0 0 0\n25% 255 255 255\n50% 0 0 0\n75% 255 255 255\n100% 0 0 0\n", "stripes"))};
  const struct {
    const char* name;
    RealRange range;
    int least;
    RampSpec ramp;
    ValueScale scale;
    ValueRange steps;
  } kCases[] = {
      {"a tiny range: six decimals", {-0.0022, 0.0040}, 0, kTwoColours, {6, 0}, {-2200, 4000}},
      {"a half", {0.25, 0.75}, 0, kTwoColours, {4, 0}, {2500, 7500}},
      {"quarters and halves", {12.75, 80.5}, 0, kTwoColours, {2, 0}, {1275, 8050}},
      {"beyond 32 bits: steps of a million", {0, 5e9}, 0, kTwoColours, {-6, 0}, {0, 5000}},
      {"wide: whole values", {-8000, 32000}, 0, kTwoColours, {0, 0}, {-8000, 32000}},
      {"too wide for whole values", {0, 2e6}, 0, kTwoColours, {-3, 0}, {0, 2000}},
      {"far from zero for its width: an origin",
       {1e8, 100000000.5},
       0,
       kTwoColours,
       {4, 1'000'000'000'000},
       {0, 5000}},
      {"one wide at 10^9", {1e9, 1e9 + 1}, 0, kTwoColours, {3, 1'000'000'000'000}, {0, 1000}},
      {"the widest float32s", {-3.4e38, 3.4e38}, 0, kTwoColours, {-35, 0}, {-3400, 3400}},
      {"one value: taken as one wide", {5.5, 5.5}, 0, kTwoColours, {3, 0}, {5500, 5500}},
      {"a given range's decimals", {0, 100}, 2, kTwoColours, {2, 0}, {0, 10000}},
      {"six given decimals", {0, 1}, 6, kTwoColours, {6, 0}, {0, 1'000'000}},
      {"a colour map of fewer colours",
       {0, 1},
       0,
       TableRamp{FindNamedRamp("viridis")},
       {3, 0},
       {0, 1000}},
      {"a ramp of more colours than a thousand steps", {0, 1}, 0, stripes, {4, 0}, {0, 10000}},
      {"ends between steps go outward", {0.12345, 1.98765}, 0, kTwoColours, {3, 0}, {123, 1988}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ScaledRange got = RealPaintScale(c.range, c.least, c.ramp);
    EXPECT_EQ(got.scale, c.scale);
    EXPECT_EQ(got.range, c.steps);
  }
}

TEST(RealPaintScale, RefusesWhatNoStepsHoldSayingWhy) {
  const struct {
    RealRange range;
    int least;
    const char* message;
  } kCases[] = {
      {{0, INFINITY}, 0, "The range 0 to inf cannot be painted: its ends must be finite numbers"},
      {{0, 1e6}, 6, "The range 0 to 1000000 is too wide to paint in steps of 0.000001"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    try {
      RealPaintScale(c.range, c.least, kTwoColours);
      ADD_FAILURE() << "no error";
    } catch (const RangeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(RampResolution, CountsTheLevelsAlongARamp) {
  EXPECT_EQ(RampResolution(kTwoColours), 255);
  EXPECT_EQ(RampResolution(LinearRamp{{10, 20, 30, 10, 20, 30}}), 0);
  // Gray climbs one level an entry.
  EXPECT_EQ(RampResolution(TableRamp{FindNamedRamp("gray")}), 255);
}

}  // namespace
}  // namespace tavrel
