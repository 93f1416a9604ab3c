#include "render/color_bar.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "banded_rows.h"
#include "platform/locked_file.h"
#include "render/color_file.h"
#include "render/grid_renderer.h"
#include "render/grid_stream.h"
#include "render/nice_ticks.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// Tick choices worked out by hand from the rule: the nice steps that give 4 to 8 ticks, fewest
// decimals first, then a step other than 2.5, then about six ticks.
TEST(NiceTicks, ChoosesNiceStepsOverEveryKindOfRange) {
  const struct {
    const char* name;
    double min, max;
    Stretch stretch;
    std::vector<double> ticks;
    std::vector<std::string> labels;
  } kCases[] = {
      {"0..1",
       0,
       1,
       Stretch::kLinear,
       {0, 0.2, 0.4, 0.6, 0.8, 1},
       {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
      {"0..12: steps of 2, not 2.5",
       0,
       12,
       Stretch::kLinear,
       {0, 2, 4, 6, 8, 10, 12},
       {"0", "2", "4", "6", "8", "10", "12"}},
      {"-8000..32000",
       -8000,
       32000,
       Stretch::kLinear,
       {0, 10000, 20000, 30000},
       {"0", "10000", "20000", "30000"}},
      {"an elevation model, 236..1076 m",
       236,
       1076,
       Stretch::kLinear,
       {400, 600, 800, 1000},
       {"400", "600", "800", "1000"}},
      {"-1..1",
       -1,
       1,
       Stretch::kLinear,
       {-1, -0.5, 0, 0.5, 1},
       {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
      {"thousandths",
       0.001,
       0.0035,
       Stretch::kLinear,
       {0.001, 0.0015, 0.002, 0.0025, 0.003, 0.0035},
       {"0.0010", "0.0015", "0.0020", "0.0025", "0.0030", "0.0035"}},
      {"a narrow range far from zero",
       1000.02,
       1000.07,
       Stretch::kLinear,
       {1000.02, 1000.03, 1000.04, 1000.05, 1000.06, 1000.07},
       {"1000.02", "1000.03", "1000.04", "1000.05", "1000.06", "1000.07"}},
      {"large values",
       0,
       3e8,
       Stretch::kLinear,
       {0, 5e7, 1e8, 1.5e8, 2e8, 2.5e8, 3e8},
       {"0", "5e+07", "1e+08", "1.5e+08", "2e+08", "2.5e+08", "3e+08"}},
      {"sqrt keeps linear values",
       0,
       100,
       Stretch::kSqrt,
       {0, 20, 40, 60, 80, 100},
       {"0", "20", "40", "60", "80", "100"}},
      {"log, four decades", 1, 1000, Stretch::kLog, {1, 10, 100, 1000}, {"1", "10", "100", "1000"}},
      {"log, below one",
       0.01,
       100,
       Stretch::kLog,
       {0.01, 0.1, 1, 10, 100},
       {"0.01", "0.1", "1", "10", "100"}},
      {"log, two decades: 1, 2, 5",
       1,
       100,
       Stretch::kLog,
       {1, 2, 5, 10, 20, 50, 100},
       {"1", "2", "5", "10", "20", "50", "100"}},
      {"log, sixteen decades: every second",
       1e-3,
       1e12,
       Stretch::kLog,
       {1e-2, 1, 1e2, 1e4, 1e6, 1e8, 1e10, 1e12},
       {"0.01", "1", "100", "10000", "1000000", "1e+08", "1e+10", "1e+12"}},
      {"log, within one decade",
       1,
       3,
       Stretch::kLog,
       {1, 1.5, 2, 2.5, 3},
       {"1", "1.5", "2", "2.5", "3"}},
      {"one value", 5, 5, Stretch::kLinear, {5}, {"5"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> ticks = NiceTicks(c.min, c.max, c.stretch);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_NEAR(ticks[i], c.ticks[i], std::abs(c.ticks[i]) * 1e-12) << i;
    }
    EXPECT_EQ(TickLabels(ticks, c.stretch), c.labels);
  }
}

// Over many ranges: 4 to 8 ticks inside the range, evenly spaced by 1, 2, 2.5 or 5 x 10^k,
// labels distinct and each reading back as its value.
TEST(NiceTicks, EveryRangeGetsFourToEightEvenNiceTicks) {
  for (double span : {1e-6, 0.003, 0.7, 1.0, 3.0, 9.9, 12.0, 47.0, 100.0, 999.0, 40000.0, 7e9}) {
    for (double start : {-1e4, -3.3, 0.0, 0.25, 17.0, 1e5}) {
      SCOPED_TRACE(std::to_string(start) + " + " + std::to_string(span));
      const std::vector<double> ticks = NiceTicks(start, start + span);
      ASSERT_GE(ticks.size(), 4u);
      ASSERT_LE(ticks.size(), 8u);
      const double step = ticks[1] - ticks[0];
      // Differences of values far from zero carry their rounding.
      const double leeway = step * 1e-6 + std::abs(start) * 1e-13;
      const double power = std::pow(10, std::floor(std::log10(step) + 1e-9));
      const double mantissa = step / power;
      const double m = leeway / power;
      EXPECT_TRUE(std::abs(mantissa - 1) < m || std::abs(mantissa - 2) < m ||
                  std::abs(mantissa - 2.5) < m || std::abs(mantissa - 5) < m)
          << step;
      const std::vector<std::string> labels = TickLabels(ticks);
      for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i], start - span * 1e-9);
        EXPECT_LE(ticks[i], start + span * (1 + 1e-9));
        if (i > 0) {
          EXPECT_NEAR(ticks[i] - ticks[i - 1], step, leeway);
          EXPECT_NE(labels[i], labels[i - 1]);
        }
        EXPECT_NEAR(std::stod(labels[i]), ticks[i], leeway) << labels[i];
      }
    }
  }
}

ColorBarContent Content(double min, double max) {
  ColorBarContent content;
  content.min = min;
  content.max = max;
  content.title = "Elevation";
  content.units = "m";
  return content;
}

ColorValue Gray(double v) {
  const auto g = static_cast<std::uint8_t>(std::lround(v));
  return RGB(g, g, g);
}

// The bar fits pictures from tiny to very large: inside the picture, its font growing with the
// picture, its labels apart, a tiny map getting rows below it for a readable bar.
TEST(ColorBar, FitsPicturesOfEverySize) {
  int last_font = 0;
  for (const int map_height : {8, 100, 300, 1450, 5000, 20000}) {
    SCOPED_TRACE(map_height);
    const ColorBar bar(Content(0, 255), map_height, Gray);
    EXPECT_GE(bar.picture_height(), map_height);
    if (map_height >= 300) {
      EXPECT_EQ(bar.picture_height(), map_height);
    }
    EXPECT_GE(bar.font_pixels(), 12);
    EXPECT_GE(bar.font_pixels(), last_font);
    last_font = bar.font_pixels();
    EXPECT_GT(bar.bar_top(), 2 * bar.font_pixels());  // title and units above
    EXPECT_LT(bar.bar_bottom(), bar.picture_height());
    // Room for eight labels of the font's height, whatever the picture.
    EXPECT_GE(bar.bar_bottom() - bar.bar_top(), 8 * bar.font_pixels());
    EXPECT_GT(bar.width(), bar.bar_right());
    // Every margin row is drawn, banded as whole.
    std::vector<Pixel> whole;
    bar.DrawRows(0, bar.picture_height(), whole);
    ASSERT_EQ(whole.size(), std::size_t(bar.width()) * bar.picture_height());
    std::vector<Pixel> band;
    const int band_rows = 37;
    for (int first = 0; first < bar.picture_height(); first += band_rows) {
      const int count = std::min(band_rows, bar.picture_height() - first);
      bar.DrawRows(first, count, band);
      ASSERT_TRUE(
          std::equal(band.begin(), band.end(), whole.begin() + std::ptrdiff_t(first) * bar.width()))
          << first;
    }
  }
  EXPECT_EQ(last_font, 98);  // 12 x sqrt(20000 / 300)
}

// The bar's rows carry the colours of their values: bottom at min, top at max, linear between
// or, under the log stretch, logarithmic; a tick's row is where its value is.
TEST(ColorBar, RowsShowTheirValuesColoursUnderEachStretch) {
  for (const Stretch stretch : {Stretch::kLinear, Stretch::kLog, Stretch::kSqrt}) {
    SCOPED_TRACE(StretchName(stretch));
    ColorBarContent content = Content(1, 256);
    content.stretch = stretch;
    const ColorBar bar(content, 600, Gray);
    std::vector<Pixel> pixels;
    bar.DrawRows(0, bar.picture_height(), pixels);
    const int column = (bar.bar_left() + bar.bar_right()) / 2;
    const double length = bar.bar_bottom() - bar.bar_top();
    for (int y = bar.bar_top(); y < bar.bar_bottom(); ++y) {
      const double t = (bar.bar_bottom() - y - 0.5) / length;
      double v = 1 + t * 255;
      if (stretch == Stretch::kLog) v = std::pow(10, t * std::log10(256.0));
      if (stretch == Stretch::kSqrt) v = std::pow(1 + t * (16 - 1), 2);
      ASSERT_EQ(ColorFromPixel(pixels[std::size_t(y) * bar.width() + column]), Gray(v)) << y;
    }
    for (const double tick : bar.ticks()) {
      double t = (tick - 1) / 255;
      if (stretch == Stretch::kLog) t = std::log10(tick) / std::log10(256.0);
      if (stretch == Stretch::kSqrt) t = (std::sqrt(tick) - 1) / 15;
      EXPECT_NEAR(bar.ValueRow(tick), bar.bar_bottom() - t * length, 1e-9);
    }
    if (stretch == Stretch::kLog) {
      EXPECT_EQ(bar.labels(),
                (std::vector<std::string>{"1", "2", "5", "10", "20", "50", "100", "200"}));
    }
  }
}

// Given a least size (a film's frames take the largest of theirs), a bar or a class legend
// keeps its own pixels at the top left and is white beyond them; a smaller least size changes
// nothing. A grid with no valid sample, which has no bar, gets a white margin of that size;
// banded pictures are the whole ones.
TEST(ColorBar, TakesTheLeastSizeItIsGivenWhiteBeyondItsOwn) {
  for (const bool classes : {false, true}) {
    SCOPED_TRACE(classes ? "classes" : "bar");
    ColorBarContent content = Content(0, 255);
    if (classes) content.classes = {{RGB(0, 90, 0), "Forest"}, {RGB(0, 0, 200), "Water"}};
    const ColorBar own(content, 100, Gray);
    content.least_width = own.width() / 2;
    content.least_height = own.picture_height() / 2;
    EXPECT_EQ(ColorBar(content, 100, Gray).width(), own.width());
    EXPECT_EQ(ColorBar(content, 100, Gray).picture_height(), own.picture_height());
    content.least_width = own.width() + 30;
    content.least_height = own.picture_height() + 20;
    const ColorBar larger(content, 100, Gray);
    ASSERT_EQ(larger.width(), own.width() + 30);
    ASSERT_EQ(larger.picture_height(), own.picture_height() + 20);
    std::vector<Pixel> own_pixels;
    own.DrawRows(0, own.picture_height(), own_pixels);
    std::vector<Pixel> pixels;
    larger.DrawRows(0, larger.picture_height(), pixels);
    for (int y = 0; y < larger.picture_height(); ++y) {
      for (int x = 0; x < larger.width(); ++x) {
        const ColorValue want = x < own.width() && y < own.picture_height()
                                    ? ColorFromPixel(own_pixels[std::size_t(y) * own.width() + x])
                                    : kWhite;
        ASSERT_EQ(ColorFromPixel(pixels[std::size_t(y) * larger.width() + x]), want)
            << x << "," << y;
      }
    }
  }
  // Whole and banded alike, a frame with a bar and one without a valid sample.
  const GridFormat format{30,
                          20,
                          SampleType::kInt16,
                          ByteOrder::kLittleEndian,
                          std::int16_t{-9999},
                          SampleStorage::kBinary};
  RenderSettings settings;
  settings.legend = LegendStyle::kBar;
  settings.least_margin_width = 130;
  settings.least_picture_height = 230;
  for (const bool valid : {true, false}) {
    SCOPED_TRACE(valid ? "a bar" : "no valid sample");
    std::string bytes;
    for (int i = 0; i < 30 * 20; ++i) {
      const auto v = static_cast<std::uint16_t>(valid ? i : -9999);
      bytes += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    }
    const TempDir dir;
    WriteFileBytes(dir.File("g.img"), bytes);
    const RenderedGrid whole = RenderGrid(
        GridView(format, reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()), settings);
    const Bitmap& image = *whole.image();
    ASSERT_EQ(image.width(), 30 + 130);
    ASSERT_EQ(image.height(), 230);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = valid ? 30 + 130 - 20 : 0; x < image.width(); ++x) {
        ASSERT_EQ(image.PixelAt(x, y), kWhite) << x << "," << y;
      }
    }
    const RenderedGrid banded = RenderRows(
        OpenGridFile(std::make_shared<const LockedFile>(LockedFile::Open(dir.File("g.img"))),
                     format, StepsFor(format, settings)),
        settings, std::nullopt);
    testing::ExpectRowsOf(banded, image);
  }
}

// A picture with the bar holds the map of `--legend none` pixel for pixel at its top left, the
// bar in a margin right of it (rows below a low map white under it), and a triangle at an end
// exactly when the grid holds values beyond that end.
TEST(ColorBarPicture, LeavesTheMapAsItIsAndShowsTrianglesOnlyForValuesBeyond) {
  constexpr int kWidth = 240;
  constexpr int kHeight = 180;
  const GridFormat format{kWidth,
                          kHeight,
                          SampleType::kInt16,
                          ByteOrder::kLittleEndian,
                          std::int16_t{-9999},
                          SampleStorage::kBinary};
  std::vector<std::int16_t> samples;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) samples.push_back(x % 7 == 3 ? -9999 : std::int16_t(x + y));
  }
  const GridView grid(format, reinterpret_cast<const std::byte*>(samples.data()),
                      samples.size() * 2);
  // The grid's own range is 0..418.
  const struct {
    const char* name;
    ValueRange range;
    bool below, above;
  } kCases[] = {
      {"range covers the grid", {0, 418}, false, false},
      {"range wider than the grid", {-50, 500}, false, false},
      {"values below", {100, 500}, true, false},
      {"values above", {0, 300}, false, true},
      {"both", {100, 300}, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RenderSettings settings;
    settings.range = c.range;
    settings.ramp = LinearRamp{{0, 0, 255, 255, 255, 0}};
    settings.title = "Height ({units})";
    settings.legend = LegendStyle::kNone;
    const RenderedGrid none = RenderGrid(grid, settings, std::nullopt, "m");
    settings.legend = LegendStyle::kBar;
    const RenderedGrid bar = RenderGrid(grid, settings, std::nullopt, "m");
    ASSERT_EQ(none.image()->width(), kWidth);
    ASSERT_EQ(none.image()->height(), kHeight);
    ASSERT_GT(bar.image()->width(), kWidth);
    ASSERT_GT(bar.image()->height(), kHeight);  // too low for the bar: rows added below
    for (int y = 0; y < bar.image()->height(); ++y) {
      for (int x = 0; x < kWidth; ++x) {
        ASSERT_EQ(bar.image()->PixelAt(x, y), y < kHeight ? none.image()->PixelAt(x, y) : kWhite)
            << x << "," << y;
      }
    }
    const ColorBar layout = GridColorBar(bar);
    EXPECT_EQ(bar.image()->width(), kWidth + layout.width());
    EXPECT_EQ(bar.image()->height(), layout.picture_height());
    // The margin's first columns stay white beside the map.
    for (int y = 0; y < bar.image()->height(); ++y)
      ASSERT_EQ(bar.image()->PixelAt(kWidth, y), kWhite);
    const int middle = kWidth + (layout.bar_left() + layout.bar_right()) / 2;
    const int reach = layout.bar_right() - layout.bar_left();  // a triangle is as high as wide
    const auto marked = [&](int from, int to) {
      for (int y = from; y < to; ++y) {
        if (bar.image()->PixelAt(middle, y) != kWhite) return true;
      }
      return false;
    };
    EXPECT_EQ(marked(layout.bar_bottom() + 3, layout.bar_bottom() + reach / 2), c.below);
    EXPECT_EQ(marked(layout.bar_top() - reach / 2, layout.bar_top() - 3), c.above);
    // Each bar row shows the colour of the value at its middle, min at the bottom edge.
    const ColorTable& table = *bar.table;
    const double length = layout.bar_bottom() - layout.bar_top();
    for (int y = layout.bar_top(); y < layout.bar_bottom(); ++y) {
      const double v =
          c.range.min + (layout.bar_bottom() - y - 0.5) / length * (c.range.max - c.range.min);
      const auto entry = static_cast<std::int32_t>(std::floor(v)) - c.range.min;
      ASSERT_EQ(bar.image()->PixelAt(middle, y), table.Entry(std::min(entry, table.count() - 1)))
          << y;
    }
  }
}

// A QGIS file of `count` discrete classes "Class <i>" at values 0, 1, 2, ... in order, one of
// them labelled `long_label` instead when it is given.
std::string ClassFile(int count, const std::string& long_label = {}) {
  std::string text = "INTERPOLATION:DISCRETE\n";
  text.reserve(std::size_t(count) * 32);
  for (int i = 0; i < count; ++i) {
    text += std::to_string(i) + "," + std::to_string(i * 7 % 256) + "," +
            std::to_string(255 - i % 256) + ",90,255," +
            (i == 1 && !long_label.empty() ? long_label : "Class " + std::to_string(i)) + "\n";
  }
  return text;
}

// 64-bit FNV-1a over a picture's pixels, row by row.
std::uint64_t PixelDigest(const Bitmap& image) {
  std::uint64_t digest = 0xCBF29CE484222325;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const ColorValue p = image.PixelAt(x, y);
      for (int b = 0; b < 4; ++b) digest = (digest ^ ((p >> (8 * b)) & 0xFF)) * 0x100000001B3;
    }
  }
  return digest;
}

// Whatever the title, units and classes, the picture stays within its map's size and a margin
// of bounded width (in ems of the bar's font: 12 pixels up to 300 rows, then 12 x the square
// root of rows / 300), and a low map grows below it by a bounded height: texts cut with an
// ellipsis, a long title wrapped in lines, classes beyond what fits summarised by a line that
// counts them. Ordinary pictures keep the size and pixels recorded before the bound was made.
TEST(ColorBarPicture, StaysWithinItsMapAndABoundedMarginWhateverTheTexts) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string huge_units(20'000, 'u');
  struct Recorded {
    int width, height;
    std::uint64_t digest;
  };
  const struct {
    const char* name;
    int map_width, map_height;
    std::string title, units;
    int classes;             // of a QGIS file; 0: no colour file
    std::string long_label;  // of its second class
    std::optional<Recorded> recorded;
  } kCases[] = {
      {"no title or units", 2, 2, "", "", 0, {}, Recorded{55, 182, 0xBBC4597EF41F9A91}},
      {"a title with its units",
       2,
       2,
       "Height ({units})",
       "m",
       0,
       {},
       Recorded{74, 204, 0x06C3EFE10523B8E4}},
      {"a title and a units line",
       300,
       200,
       "Elevation",
       "m above sea level",
       0,
       {},
       Recorded{413, 220, 0x8272FAC254DB9B56}},
      // Wrapped in lines within the margin (it widened the margin to 294 columns on one line).
      {"a long ordinary title",
       2,
       2,
       "Mean annual precipitation 1991-2020, gridded ({units})",
       "mm",
       0,
       {},
       Recorded{155, 220, 0x1830821AE5566DAA}},
      {"units of 5,000 characters", 2, 2, "", std::string(5'000, 'u'), 0, {}, {}},
      {"units of 20,000 characters", 2, 2, "", huge_units, 0, {}, {}},
      {"units of 100,000 characters", 2, 2, "", std::string(100'000, 'u'), 0, {}, {}},
      {"a title of 5,000 characters", 300, 200, std::string(5'000, 'T'), "m", 0, {}, {}},
      {"20,000 characters of units in the title", 2, 2, "Height ({units})", huge_units, 0, {}, {}},
      {"units of 20,000 characters beside a high map", 40, 5000, "", huge_units, 0, {}, {}},
      {"five classes", 120, 300, "Land cover", "", 5, {}, Recorded{202, 300, 0x9241AA6EB03C25B6}},
      {"thirty classes",
       120,
       300,
       "Land cover",
       "",
       30,
       {},
       Recorded{380, 300, 0xC62F44DBD7F870D3}},
      {"5,000 classes", 2, 2, "Land cover", "", 5'000, {}, {}},
      {"5,000 classes beside a high map", 50, 1450, "", "", 5'000, {}, {}},
      {"500,000 classes", 2, 2, "", "", 500'000, {}, {}},
      {"a class label of 5,000 characters", 2, 2, "", "", 5, std::string(5'000, 'L'), {}},
  };
  std::vector<std::int16_t> samples;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const GridFormat format{c.map_width,         c.map_height,
                            SampleType::kInt16,  ByteOrder::kLittleEndian,
                            std::int16_t{-9999}, SampleStorage::kBinary};
    samples.resize(std::size_t(c.map_width) * c.map_height);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = std::int16_t(i * 30 / samples.size());
    }
    const GridView grid(format, reinterpret_cast<const std::byte*>(samples.data()),
                        samples.size() * 2);
    RenderSettings settings;
    settings.range = ValueRange{0, 30};
    settings.title = c.title;
    settings.legend = LegendStyle::kBar;
    if (c.classes > 0) {
      settings.ramp = ColorFileRamp{std::make_shared<const ColorFile>(ColorFile::Parse(
                                        ClassFile(c.classes, c.long_label), "classes")),
                                    ColorFileMode::kDiscrete};
    }
    const RenderedGrid rendered = RenderGrid(grid, settings, std::nullopt, c.units);
    const Bitmap& image = *rendered.image();
    if (c.recorded) {
      EXPECT_EQ(image.width(), c.recorded->width);
      EXPECT_EQ(image.height(), c.recorded->height);
      EXPECT_EQ(PixelDigest(image), c.recorded->digest);
    }
    const int em = std::max(12, int(std::lround(12 * std::sqrt(c.map_height / 300.0))));
    EXPECT_LE(image.width(), c.map_width + (c.classes > 0 ? 96 : 34) * em);
    EXPECT_LE(image.height(), std::max(c.map_height, 42 * em));

    // What the margin shows: each text whole, or a start of it and an ellipsis, within its
    // bound as the test measures it.
    const ColorBar bar = GridColorBar(rendered);
    const QFontMetrics metrics([&] {
      QFont font(QStringLiteral("Liberation Sans"));
      font.setPixelSize(bar.font_pixels());
      return font;
    }());
    const auto expect_fitted = [&](const std::string& shown, const std::string& whole, int ems) {
      EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(shown)), ems * bar.font_pixels());
      if (shown == whole) return;
      ASSERT_TRUE(shown.ends_with(ellipsis)) << shown;
      EXPECT_TRUE(whole.starts_with(shown.substr(0, shown.size() - ellipsis.size())));
      EXPECT_GT(shown.size(), 10u);  // as much as fits, not a stub
    };
    // The title wraps within the margin: each line inside it, the lines together the title or
    // a start of it and an ellipsis.
    const std::string title = LegendTitle(c.title, c.units);
    std::string lines;
    for (const std::string& line : bar.title_lines()) {
      EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(line)), bar.width());
      lines += (lines.empty() ? "" : " ") + line;
    }
    EXPECT_LE(bar.title_lines().size(), 3u);
    expect_fitted(lines, title, 3 * 32);
    if (title.find(c.units) == std::string::npos) expect_fitted(bar.units(), c.units, 32);
    if (c.classes == 0) continue;
    const std::vector<ColorBarClass>& shown = bar.classes();
    const auto summary =
        std::find_if(shown.begin(), shown.end(), [](const ColorBarClass& k) { return k.summary; });
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (shown.begin() + std::ptrdiff_t(i) == summary) continue;
      const bool last = summary != shown.end() && i == shown.size() - 1;
      const int number = last ? c.classes - 1 : int(i);
      expect_fitted(
          shown[i].label,
          number == 1 && !c.long_label.empty() ? c.long_label : "Class " + std::to_string(number),
          20);
    }
    if (c.classes <= 30) {
      EXPECT_EQ(shown.size(), std::size_t(c.classes));
      EXPECT_EQ(summary, shown.end());
    } else {
      ASSERT_NE(summary, shown.end());
      EXPECT_EQ(summary, shown.end() - 2);  // then the last class
      EXPECT_EQ(summary->label,
                ellipsis + " " + std::to_string(c.classes - (shown.size() - 1)) + " more classes");
    }
  }
}

}  // namespace
}  // namespace tavrel
