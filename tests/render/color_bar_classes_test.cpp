#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "banded_rows.h"
#include "platform/locked_file.h"
#include "render/color_bar.h"
#include "render/color_file.h"
#include "render/grid_renderer.h"
#include "render/grid_stream.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

struct Class {
  ColorValue color;
  std::string label;
};

// A colour file whose entries carry labels, in a mode that colours classes, gets one swatch a
// class beside the map: each in its entry's colour, its label right of it, in value order, the
// no-data entry last (or, for the grid's cells without data the file does not name, a class
// "no data" in their colour); many classes on a low map share columns; the banded road draws the
// same.
TEST(ColorBarClasses, ShowsASwatchAndLabelPerClassWholeAndBanded) {
  std::string many_classes = "INTERPOLATION:DISCRETE\n";
  std::vector<Class> many;
  for (int i = 0; i < 30; ++i) {
    const auto r = static_cast<std::uint8_t>(i * 8);
    const auto g = static_cast<std::uint8_t>(250 - i * 8);
    const auto b = static_cast<std::uint8_t>(i * 37 % 256);
    many_classes += std::to_string(i * 2) + "," + std::to_string(r) + "," + std::to_string(g) +
                    "," + std::to_string(b) + ",255,Class number " + std::to_string(i) + "\n";
    many.push_back({RGB(r, g, b), "Class number " + std::to_string(i)});
  }
  const struct {
    const char* name;
    std::string text;
    ColorFileMode mode;
    int map_height;
    std::vector<Class> classes;  // top to bottom, then column after column
    bool columns;                // more than one column
  } kCases[] = {
      {"QGIS, exact",
       "# QGIS Generated Color Map Export File\nINTERPOLATION:EXACT\n"
       "0,0,100,0,255,Forest\n10,250,230,60,255,Crops\n20,30,80,200,255,Water\n"
       "30,120,120,120,255,Bare rock\n40,200,20,20,255,Towns and villages\n",
       ColorFileMode::kExact,
       300,
       {{RGB(0, 100, 0), "Forest"},
        {RGB(250, 230, 60), "Crops"},
        {RGB(30, 80, 200), "Water"},
        {RGB(120, 120, 120), "Bare rock"},
        {RGB(200, 20, 20), "Towns and villages"}},
       false},
      {"gdaldem, nearest, out of order, one unlabelled, no data labelled",
       "40 200 20 20 255 High ground\n0 10 20 30 255 Sea\n20 90 160 90 255 Lowland\n"
       "30 160 130 60\nnv 255 0 255 255 No survey\n",
       ColorFileMode::kNearest,
       240,
       {{RGB(10, 20, 30), "Sea"},
        {RGB(90, 160, 90), "Lowland"},
        {RGB(160, 130, 60), "30"},
        {RGB(200, 20, 20), "High ground"},
        {RGB(255, 0, 255), "No survey"}},
       false},
      {"QGIS, discrete, thirty classes on a low map", many_classes, ColorFileMode::kDiscrete, 150,
       many, true},
      {"QGIS, discrete, thirty classes on a map lower than the title", many_classes,
       ColorFileMode::kDiscrete, 3, many, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int width = 120;
    const int height = c.map_height;
    const GridFormat format{width,
                            height,
                            SampleType::kInt16,
                            ByteOrder::kLittleEndian,
                            std::int16_t{-9999},
                            SampleStorage::kBinary};
    std::string bytes;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::int16_t v = (x + y) % 13 == 0 ? -9999 : std::int16_t((x + y) % 5 * 10);
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>((v >> 8) & 0xFF);
      }
    }
    TempDir dir;
    WriteFileBytes(dir.File("g.img"), bytes);
    const auto file = std::make_shared<const ColorFile>(ColorFile::Parse(c.text, "classes"));
    RenderSettings settings;
    settings.range = ValueRange{0, 40};
    settings.ramp = ColorFileRamp{file, c.mode};
    if (file->no_data()) settings.no_data = *file->no_data();
    settings.title = "Land cover";
    settings.legend = LegendStyle::kBar;
    // Every grid here has cells without data.
    std::vector<Class> classes = c.classes;
    if (!file->no_data() || file->no_data_label().empty()) {
      classes.push_back({settings.no_data, "no data"});
    }

    const RenderedGrid whole = [&] {
      const LockedFile locked = LockedFile::Open(dir.File("g.img"));
      return RenderGrid(GridData::Read(locked, format).view(), settings);
    }();
    const Bitmap& image = *whole.image();
    const ColorBar legend = GridColorBar(whole);
    ASSERT_EQ(image.width(), width + legend.width());
    ASSERT_EQ(image.height(), legend.picture_height());
    EXPECT_EQ(legend.columns() > 1, c.columns);
    EXPECT_TRUE(legend.ticks().empty());
    ASSERT_EQ(legend.swatches().size(), classes.size());

    const QFontMetrics metrics([&] {
      QFont font(QStringLiteral("Liberation Sans"));
      font.setPixelSize(legend.font_pixels());
      return font;
    }());
    for (std::size_t i = 0; i < classes.size(); ++i) {
      SCOPED_TRACE(classes[i].label);
      const ColorBar::Swatch& s = legend.swatches()[i];
      ASSERT_GE(s.width, 12);
      ASSERT_GE(s.height, 12);
      ASSERT_LE(s.top + s.height, image.height());
      ASSERT_LE(width + s.left + s.width, image.width());
      if (i > 0) {
        const ColorBar::Swatch& before = legend.swatches()[i - 1];
        // Below the one before, or at the top of a column right of it.
        EXPECT_TRUE(s.top >= before.top + before.height || s.left > before.left + before.width);
      }
      for (int y = s.top; y < s.top + s.height; ++y) {
        for (int x = s.left; x < s.left + s.width; ++x) {
          ASSERT_EQ(image.PixelAt(width + x, y), classes[i].color) << x << "," << y;
        }
      }
      // The label: dark pixels right of the swatch, about as wide as the text.
      const int text_left = width + s.left + s.width;
      const int advance = metrics.horizontalAdvance(QString::fromStdString(classes[i].label));
      int last_ink = -1;
      for (int y = s.top - s.height / 2; y < s.top + s.height + s.height / 2; ++y) {
        for (int x = text_left + 1;
             x < std::min(image.width(), text_left + advance + legend.font_pixels()); ++x) {
          const ColorValue p = image.PixelAt(x, y);
          if (GetRValue(p) + GetGValue(p) + GetBValue(p) < 3 * 100) {
            last_ink = std::max(last_ink, x - text_left);
          }
        }
      }
      EXPECT_GT(last_ink, advance * 7 / 10);
    }

    const RenderedGrid banded = RenderRows(
        OpenGridFile(std::make_shared<const LockedFile>(LockedFile::Open(dir.File("g.img"))),
                     format, StepsFor(format, settings)),
        settings, std::nullopt);
    testing::ExpectRowsOf(banded, image);
  }
}

// An interpolated colour file keeps the bar, labels or not.
TEST(ColorBarClasses, AnInterpolatedFileKeepsTheBar) {
  const GridFormat format{
      50, 300, SampleType::kInt16, ByteOrder::kLittleEndian, std::nullopt, SampleStorage::kBinary};
  std::vector<std::int16_t> samples(50 * 300, 20);
  const GridView grid(format, reinterpret_cast<const std::byte*>(samples.data()),
                      samples.size() * 2);
  RenderSettings settings;
  settings.range = ValueRange{0, 40};
  settings.ramp = ColorFileRamp{std::make_shared<const ColorFile>(ColorFile::Parse(
                                    "0 0 0 255 255 Low\n40 255 0 0 255 High\n", "c")),
                                ColorFileMode::kInterpolate};
  settings.legend = LegendStyle::kBar;
  const RenderedGrid rendered = RenderGrid(grid, settings);
  const ColorBar legend = GridColorBar(rendered);
  EXPECT_TRUE(legend.swatches().empty());
  EXPECT_FALSE(legend.ticks().empty());
  EXPECT_GT(legend.bar_bottom(), legend.bar_top());
}

}  // namespace
}  // namespace tavrel
