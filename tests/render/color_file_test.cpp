#include "render/color_file.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "outputs/color_table_file.h"
#include "render/color_table.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

TEST(ColorFile, ReadsEveryFormOfLine) {
  const ColorFile file = ColorFile::Parse(
      "# a comment\n"
      "\n"
      "   \t\n"
      "-10 255 0 0\n"
      "0,0,255,0\r\n"
      "12.5:0:0:255:128\n"
      "50%\tWhite\n"
      "+1e2 grey 64\n"
      "nv 1 2 3\n"
      "NV 9 9 9\n",
      "c");
  const std::vector<ColorFile::Entry>& e = file.entries();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].value, -10);
  EXPECT_EQ(e[0].color, RGB(255, 0, 0));
  EXPECT_EQ(e[1].color, RGB(0, 255, 0));
  EXPECT_EQ(e[2].value, 12.5);
  EXPECT_EQ(e[2].color, RGBA(0, 0, 255, 128));
  EXPECT_TRUE(e[3].percent);
  EXPECT_EQ(e[3].value, 0.5);
  EXPECT_EQ(e[3].color, kWhite);
  EXPECT_EQ(e[4].value, 100);
  EXPECT_EQ(e[4].color, RGBA(191, 191, 191, 64));
  EXPECT_EQ(file.no_data(), RGB(1, 2, 3));  // the first nv entry
  EXPECT_TRUE(file.has_alpha());
  EXPECT_FALSE(ColorFile::Parse("0 red\n1 blue\n", "c").has_alpha());
}

TEST(ColorFile, NamesTheLineThatDoesNotParse) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string huge = "5" + std::string(5'000'000, 'A');
  const Case kCases[] = {
      {"0 0 0 0\nten 1 2 3\n", "c, line 2: 'ten' is not a number, a percentage or nv"},
      {"0 1 2\n", "c, line 1: give red, green and blue"},
      {"0\n", "c, line 1: a value needs a colour after it"},
      {"0 0 0 256\n", "c, line 1: '256' is not a blue value from 0 to 255"},
      {"0 0 0 -1\n", "'-1' is not a blue value"},
      {"0% 300 0 0\n", "c, line 1: '300' is not a red value from 0 to 255"},
      {"0 0 1.5 0\n", "'1.5' is not a green value from 0 to 255"},
      {"0 0 0 0 300\n", "'300' is not an alpha from 0 to 255"},
      {"0 1 2 3 4 5\n", "too many fields after '0'"},
      {"0 pink\n", "'pink' is not a colour number or name"},
      {"0 red 1 2\n", "too many fields"},
      {"#\n\n101% 0 0 0\n", "c, line 3: '101%' is not a share of the range from 0% to 100%"},
      {"-5% red\n", "'-5%' is not a share"},
      {"nan red\n", "'nan' is not a number"},
      {"nv 0 0 0\n", "c: no value has a colour"},
      {"", "c: no value has a colour"},
      // Fields are shown as header values are: a NUL does not cut the message, a long field is
      // cut with its length, an invisible byte order mark is told.
      {std::string("1 red\n2\0x blue\n", 16),
       "c, line 2: '2\\0x' is not a number, a percentage or nv"},
      {"0 red\n" + huge + " blue\n", "c, line 2: '5" + std::string(63, 'A') +
                                         "...' (5000001 characters) is not a number, a "
                                         "percentage or nv"},
      {"\xEF\xBB\xBF"
       "0 red\n",
       "c, line 1: '\xEF\xBB\xBF"
       "0' (it begins with an invisible byte order mark, U+FEFF; save the file without one) is "
       "not a number, a percentage or nv"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    try {
      ColorFile::Parse(c.text, "c");
      ADD_FAILURE() << "parsed";
    } catch (const ColorFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(ColorFile, ReadTellsAMissingOrEmptyFile) {
  const TempDir dir;
  EXPECT_THROW(ColorFile::Read(dir.File("none.txt")), ColorFileError);
  WriteFileBytes(dir.File("empty.txt"), "");
  try {
    ColorFile::Read(dir.File("empty.txt"));
    ADD_FAILURE();
  } catch (const ColorFileError& error) {
    EXPECT_NE(std::string(error.what()).find("empty.txt' is empty"), std::string::npos);
  }
}

TEST(ColorFile, ExactModeColoursOnlyTheEntriesValues) {
  const ColorFile file = ColorFile::Parse("10 red\n20 0 0 255 200\n20 green\n", "c");
  const ColorFileLookup lookup(file, ColorFileMode::kExact, ValueRange{0, 30});
  EXPECT_EQ(lookup.Color(10), RGB(255, 0, 0));
  EXPECT_EQ(lookup.Color(20), RGBA(0, 0, 255, 200));  // the first entry of the value
  for (const double v : {0.0, 11.0, 19.0, 21.0, 29.0}) EXPECT_EQ(lookup.Color(v), kTransparent);
}

TEST(ColorFile, EveryValueOfTheRangeTakesItsClassColourTheTopIncluded) {
  // Classes 1 to 5, each its own colour: the table, the painter and the colour table file give
  // each class the file's colour for it, whatever the range.
  const auto file = std::make_shared<const ColorFile>(
      ColorFile::Parse("1 10 20 30\n2 40 50 60\n3 70 80 90\n4 100 110 120\n5 130 140 150\n", "c"));
  const ColorValue kClass[] = {RGB(10, 20, 30), RGB(40, 50, 60), RGB(70, 80, 90),
                               RGB(100, 110, 120), RGB(130, 140, 150)};
  const TempDir dir;
  for (const ColorFileMode mode :
       {ColorFileMode::kInterpolate, ColorFileMode::kNearest, ColorFileMode::kExact}) {
    for (const ValueRange range : {ValueRange{1, 5}, ValueRange{3, 5}, ValueRange{5, 5}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + ": " + std::to_string(range.min) +
                   ".." + std::to_string(range.max));
      const ColorTable table(range, ColorFileRamp{file, mode}, 100);
      ASSERT_EQ(table.count(), range.max - range.min + 1);
      std::string want_lines;
      for (int v = range.min; v <= range.max; ++v) {
        const ColorValue want = kClass[v - 1];
        EXPECT_EQ(table.Color(v) & 0xFFFFFF, want) << v;
        char line[40];
        std::snprintf(line, sizeof line, "%d = #%02X%02X%02X\r\n", v, GetRValue(want),
                      GetGValue(want), GetBValue(want));
        want_lines += line;
      }
      WriteColorTableFile(dir.File("t.colors"), table, TextWriter::Create::kReplace);
      EXPECT_EQ(testing::ReadFileBytes(dir.File("t.colors")), want_lines);
    }
  }
}

// gdaldem color-relief's colours for the values lo..hi (and a no-data cell after them), as
// RGBA pixels; empty when gdaldem cannot be run.
std::vector<QRgb> GdaldemColors(const TempDir& dir, const std::string& colors, int lo, int hi,
                                const char* mode) {
  std::string grid = "ncols " + std::to_string(hi - lo + 2) +
                     "\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
  for (int v = lo; v <= hi; ++v) grid += std::to_string(v) + " ";
  grid += "-9999\n";
  WriteFileBytes(dir.File("grid.asc"), grid);
  WriteFileBytes(dir.File("colors.txt"), colors);
  const std::string command = "gdaldem color-relief -q -alpha -of PNG " + std::string(mode) + " '" +
                              dir.File("grid.asc") + "' '" + dir.File("colors.txt") + "' '" +
                              dir.File("out.png") + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  const QImage image(QString::fromStdString(dir.File("out.png")));
  std::vector<QRgb> pixels;
  for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, 0));
  return pixels;
}

TEST(ColorFile, GivesGdaldemsColoursWithinOne) {
  if (std::system("command -v gdaldem >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gdaldem";
  struct Case {
    const char* name;
    const char* colors;
    ColorFileMode mode;
  };
  const char* kMixed =
      "# values, shares of the range, names, alpha and no data\n"
      "0 255 0 0\n"
      "25% 0 255 0 200\n"
      "30,blue\n"
      "30 white 100\n"
      "55.5:0:0:0\n"
      "55.5 yellow\n"
      "55.5 10 20 30 40\n"
      "80 orange\n"
      "nv 1 2 3 4\n";
  const char* kSteps = "10 255 0 0\n20 green\n20 blue\n40 gray\n60 0 0 0 0\n";
  const Case kCases[] = {
      {"interpolated", kMixed, ColorFileMode::kInterpolate},
      {"nearest", kMixed, ColorFileMode::kNearest},
      {"steps interpolated", kSteps, ColorFileMode::kInterpolate},
      {"steps nearest", kSteps, ColorFileMode::kNearest},
  };
  constexpr int kLo = -7;
  constexpr int kHi = 93;  // the range -7..93: 25 % of it is 18
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::vector<QRgb> want = GdaldemColors(
        dir, c.colors, kLo, kHi, c.mode == ColorFileMode::kNearest ? "-nearest_color_entry" : "");
    ASSERT_EQ(want.size(), std::size_t(kHi - kLo + 2));
    const auto file = std::make_shared<const ColorFile>(ColorFile::Parse(c.colors, "c"));
    const ColorTable table(ValueRange{kLo, kHi}, ColorFileRamp{file, c.mode}, 100);
    // Every value of the range has its own entry, the top one included.
    EXPECT_EQ(table.count(), kHi - kLo + 1);
    for (int v = kLo; v <= kHi + 1; ++v) {
      const ColorValue got = table.Color(v);
      const QRgb w = want[std::size_t(std::min(v, kHi) - kLo)];  // above the range: the top's
      SCOPED_TRACE(v);
      EXPECT_LE(std::abs(GetRValue(got) - qRed(w)), 1);
      EXPECT_LE(std::abs(GetGValue(got) - qGreen(w)), 1);
      EXPECT_LE(std::abs(GetBValue(got) - qBlue(w)), 1);
      EXPECT_LE(std::abs(GetAValue(got) - qAlpha(w)), 1);
    }
    if (file->no_data()) {
      const QRgb nv = want.back();
      EXPECT_EQ(file->no_data(), RGBA(qRed(nv), qGreen(nv), qBlue(nv), qAlpha(nv)));
    }
  }
}

}  // namespace
}  // namespace tavrel
