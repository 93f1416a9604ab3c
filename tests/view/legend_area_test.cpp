// The span of a colour table file read back: its first and last values and the steps that write
// them, for tables of whole values, decimals, steps coarser than 1 and steps counted from an
// origin far from zero.
#include "view/legend_area.h"

#include <gtest/gtest.h>

#include <string>

#include "outputs/color_table_file.h"
#include "render/color_table.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

TEST(ReadColorTableFileSpan, GivesTheStepsThatWriteTheFilesValues) {
  const struct {
    const char* name;
    ValueRange range;  // written, in the steps of `scale`
    ValueScale scale;
    ColorTableFileSpan want;
  } kCases[] = {
      {"whole values", {-5, -2}, {0, 0}, {-5, -3, {0, 0}}},
      {"decimals", {-1001, 2000}, {3, 0}, {-1001, 1999, {3, 0}}},
      {"steps of a million", {0, 5000}, {-6, 0}, {0, 4999, {-6, 0}}},
      {"steps of ten from zero", {-3, 4}, {-1, 0}, {-3, 3, {-1, 0}}},
      {"far from zero", {0, 5000}, {4, 1'000'000'000'000}, {0, 4999, {4, 1'000'000'000'000}}},
  };
  testing::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ColorTable table(c.range, LinearRamp{{0, 0, 0, 255, 255, 255}}, 100,
                           ColorTable::kInt16Values, Stretch::kLinear, c.scale);
    WriteColorTable(dir.File("a.img"), table);
    const std::optional<ColorTableFileSpan> span = ReadColorTableFileSpan(dir.File("a.img.colors"));
    ASSERT_TRUE(span);
    // The same values, whatever the origin: each step's text as the file writes it.
    EXPECT_EQ(span->scale.Text(span->first), c.want.scale.Text(c.want.first));
    EXPECT_EQ(span->scale.Text(span->last), c.want.scale.Text(c.want.last));
    EXPECT_EQ(span->last - span->first, c.want.last - c.want.first);
    EXPECT_EQ(span->scale.decimals, c.want.scale.decimals);
  }
}

}  // namespace
}  // namespace tavrel
