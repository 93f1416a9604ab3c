#include "render/legend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "draw/legend_face.h"
#include "render/color_table.h"
#include "render/grid_renderer.h"

namespace tavrel {
namespace {

constexpr int H = 1450;
const ColorPair kRedToBlue = {255, 0, 0, 0, 0, 255};

bool AnyBlack(const Bitmap& image, int x1, int x2, int y1, int y2) {
  for (int y = std::max(0, y1); y < std::min(y2, H); ++y) {
    for (int x = x1; x < x2; ++x) {
      if (image.PixelAt(x, y) == kBlack) return true;
    }
  }
  return false;
}

bool AllWhite(const Bitmap& image, int x1, int x2, int y1, int y2) {
  for (int y = std::max(0, y1); y < std::min(y2, H); ++y) {
    for (int x = x1; x < x2; ++x) {
      if (image.PixelAt(x, y) != kWhite) return false;
    }
  }
  return true;
}

TEST(DrawLegend, FrameRuleBarsAndLabelsStandWhereTheyShould) {
  for (const int n : {1, 4, 5, 100}) {
    SCOPED_TRACE(n);
    const ColorTable table = MakeColorRamp(0, n, kRedToBlue);
    Bitmap image(1380, H);
    DrawLegend(image, table, -20, 80);
    image.Handle();
    const int h = n / 2;
    const int top = H - 25 - h;

    // Frame: outline on columns 5 and 119 and rows top and H - 2, white around it.
    for (int y = top; y <= H - 2; ++y) {
      ASSERT_EQ(image.PixelAt(5, y), kBlack) << y;
      ASSERT_EQ(image.PixelAt(119, y), kBlack) << y;
      ASSERT_EQ(image.PixelAt(4, y), kWhite) << y;
      ASSERT_EQ(image.PixelAt(120, y), kWhite) << y;
    }
    for (int x = 5; x < 58; ++x) {
      ASSERT_EQ(image.PixelAt(x, top), kBlack) << x;
      ASSERT_EQ(image.PixelAt(x, H - 2), kBlack) << x;
      ASSERT_EQ(image.PixelAt(x, top - 1), kWhite) << x;
      ASSERT_EQ(image.PixelAt(x, H - 1), kWhite) << x;
    }
    // Rule: column 58 from the frame's top to row H - 2.
    for (int y = top; y <= H - 2; ++y) ASSERT_EQ(image.PixelAt(58, y), kBlack) << y;

    // Bars: one row per odd i, columns 10 to 29, the last entry for i = n.
    std::set<int> labelled;
    for (const int i : {1, n, n / 2, n / 2 + 1}) {
      if (i % 2 == 1) labelled.insert(i);
    }
    for (int i = 1; i <= n; i += 2) {
      SCOPED_TRACE(i);
      const int y = H - 20 - i / 2;
      const ColorValue want = table.Entry(i == n ? n - 1 : i);
      for (int x = 10; x < 30; ++x) ASSERT_EQ(image.PixelAt(x, y), want) << x;
      EXPECT_EQ(image.PixelAt(9, y), kWhite);
      EXPECT_EQ(image.PixelAt(30, y), kWhite);
      if (labelled.count(i)) {
        EXPECT_TRUE(AnyBlack(image, 32, 58, y - 2, y + 9));
      }
    }
  }
}

TEST(DrawLegend, TextsMoveUpWithTheTableAndUnlabelledBarsStayBare) {
  const ColorTable table = MakeColorRamp(0, 100, kRedToBlue);
  Bitmap image(1380, H);
  DrawLegend(image, table, -20, 80);
  image.Handle();
  // n = 100: "Local min:" at row 1392, its value at 1404, "Local max:" at 1428, its value at
  // 1440 (cut by the bottom edge). Between the frame's top and the first text: white.
  EXPECT_TRUE(AllWhite(image, 60, 118, 1376, 1392));
  for (const int row : {1392, 1404, 1428, 1440}) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(AnyBlack(image, 60, 118, row, row + 11));
  }
  // Labels for i = 1 (row 1428) and i = 51 (row 1403) only: none near the top bars.
  EXPECT_TRUE(AnyBlack(image, 32, 58, 1428, 1439));
  EXPECT_TRUE(AnyBlack(image, 32, 58, 1403, 1414));
  EXPECT_TRUE(AllWhite(image, 32, 58, 1376, 1400));
}

TEST(DrawLegend, LargeTableIsClippedAtTheTop) {
  constexpr int n = 6000;  // the frame's top lies 1575 rows above the image
  const ColorTable table = MakeColorRamp(0, n, kRedToBlue);
  Bitmap image(1380, H);
  DrawLegend(image, table, 0, n);
  image.Handle();
  EXPECT_EQ(image.PixelAt(5, 0), kBlack);
  EXPECT_EQ(image.PixelAt(119, 0), kBlack);
  EXPECT_EQ(image.PixelAt(58, 0), kBlack);
  EXPECT_EQ(image.PixelAt(10, 0), table.Entry(2861));  // the bar of i = 2861 is on row 0
  EXPECT_EQ(image.PixelAt(10, 1430), table.Entry(1));
}

TEST(DrawLegend, ATitleIsOneLineAboveTheFrameAndMovesNothingElse) {
  const ColorTable table = MakeColorRamp(0, 300, kRedToBlue);
  Bitmap plain(1380, H);
  DrawLegend(plain, table, 3, 290);
  plain.Handle();
  Bitmap titled(1380, H);
  DrawLegend(titled, table, 3, 290, LegendTitle("Depth in {units}, {units}", "m"));
  titled.Handle();
  const int frame_top = H - 25 - 150;
  // The title's text stands in its cell above the frame; every other pixel is the same.
  EXPECT_TRUE(AnyBlack(titled, 5, 200, frame_top - 13, frame_top - 2));
  EXPECT_EQ(LegendTopRow(H, 300, true), frame_top - 13);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < 1380; ++x) {
      if (y >= frame_top - 13 && y < frame_top - 2) continue;
      ASSERT_EQ(plain.PixelAt(x, y), titled.PixelAt(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(LegendTitle("Depth in {units}, {units}", "m"), "Depth in m, m");
  EXPECT_EQ(LegendTitle("{units}", "{units}"), "{units}");  // replaced once, not again
  EXPECT_EQ(LegendTitle("no units", "m"), "no units");
}

// A grid without units ("unspecified" or none in its header): "{units}" goes, with brackets
// that hold it alone and the blanks it would leave.
TEST(LegendTitle, WithoutUnitsLeavesNoEmptyBrackets) {
  const std::pair<const char*, const char*> kCases[] = {
      {"Elevation ({units})", "Elevation"},
      {"Depth [{units}]", "Depth"},
      {"Rain ({units}), 2020", "Rain, 2020"},
      {"Rain ({units}) today", "Rain today"},
      {"{units} of rain", "of rain"},
      {"Depth in {units}", "Depth in"},
      {"{units}", ""},
      {"A ({units}) and B ({units})", "A and B"},
      {"Kept (as written)", "Kept (as written)"},
      {"Kept ( {units} )", "Kept ( )"},
  };
  for (const auto& [title, want] : kCases) {
    EXPECT_EQ(LegendTitle(title, ""), want) << title;
  }
}

// The legend's columns, as a picture painted by bands keeps them apart: every pixel the legend
// draws lies in them, and a title's cell (filled white) ends exactly at their edge.
TEST(DrawLegend, TouchesNoColumnBeyondItsColumnsWhateverItsTitle) {
  const ColorTable table = MakeColorRamp(0, 300, kRedToBlue);
  const Pixel grey = PixelFromColor(RGB(90, 90, 90));
  const struct {
    const char* name;
    std::string title;
    int width;
    bool wider_than_the_rest;  // the title's cell reaches past kLegendColumns
  } kCases[] = {
      {"no title", "", 2000, false},
      {"short title", "m", 2000, false},
      {"long title", std::string(120, 'W') + " {units}", 2000, true},
      {"Latin-1 title", std::string(80, '\xe9'), 2000, true},
      {"title wider than the picture", std::string(400, 'W'), 700, true},
      {"picture narrower than the legend", "", 100, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bitmap image(c.width, 300);
    for (int y = 0; y < image.height(); ++y) std::fill_n(image.ScanLine(y), c.width, grey);
    DrawLegend(image, table, 3, 290, c.title);
    image.Handle();
    int drawn = 0;  // one past the rightmost column the legend changed
    for (int y = 0; y < image.height(); ++y) {
      for (int x = c.width - 1; x >= drawn; --x) {
        if (image.ScanLine(y)[x] != grey) {
          drawn = x + 1;
          break;
        }
      }
    }
    const int columns = LegendColumns(c.width, c.title);
    EXPECT_LE(columns, c.width);
    if (c.wider_than_the_rest) {
      EXPECT_EQ(drawn, columns);
    } else {
      EXPECT_LE(drawn, columns);
      EXPECT_EQ(columns, std::min(c.width, kLegendColumns));
    }
  }
}

TEST(DrawLegend, InvertedRangeDrawsNothing) {
  const ColorTable table = MakeColorRamp(9999, -9999, kRedToBlue);
  Bitmap image(1380, H);
  DrawLegend(image, table, 0, 0);
  image.Handle();
  EXPECT_TRUE(AllWhite(image, 0, 1380, 0, H));
}

// What the legend's own face draws needs no drawing module: a classic legend of printable ASCII,
// its title's units included; a colour bar, or a title in other characters, does.
TEST(DrawsBeyondLegendFace, OnlyColourBarsAndTitlesTheFaceLacks) {
  struct Case {
    const char* name;
    LegendStyle legend;
    const char* title;
    const char* units;
    bool beyond;
  };
  const Case cases[] = {
      {"classic", LegendStyle::kClassic, "", "", false},
      {"an ASCII title", LegendStyle::kClassic, "Height (m) 1:25,000", "", false},
      {"ASCII units", LegendStyle::kClassic, "Temperature ({units})", "K", false},
      {"units beyond ASCII", LegendStyle::kClassic, "Temperature ({units})",
       "\xC2\xB0"
       "C",
       true},
      {"a title beyond ASCII", LegendStyle::kClassic, "H\xC3\xB6he", "", true},
      {"a tab", LegendStyle::kClassic, "a\tb", "", true},
      {"no legend, no title drawn", LegendStyle::kNone, "H\xC3\xB6he", "", false},
      {"a colour bar", LegendStyle::kBar, "", "", true},
  };
  ASSERT_NE(LegendFace::Installed(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderSettings settings;
    settings.legend = c.legend;
    settings.title = c.title;
    EXPECT_EQ(DrawsBeyondLegendFace(settings, c.units), c.beyond);
  }
}

}  // namespace
}  // namespace tavrel
