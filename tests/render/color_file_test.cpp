#include "render/color_file.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "outputs/color_table_file.h"
#include "render/color_table.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// Parsing `text` fails with a message that holds `message`.
void ExpectRefused(const std::string& text, const std::string& message) {
  SCOPED_TRACE(text);
  try {
    ColorFile::Parse(text, "c");
    ADD_FAILURE() << "parsed";
  } catch (const ColorFileError& error) {
    EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
  }
}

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
      {"0 red 255 deep water\n", "too many fields after '0'"},  // gdaldem reads red as a colour
      {"0 1 2 3 deep water\n", "'deep' is not an alpha from 0 to 255"},
      {"inf 1 2 3\n", "'inf' is not a number"},  // infinite values are QGIS's
      {"INTERPOLATION:SMOOTH\n0,1,2,3,255,a\n",
       "c, line 1: give INTERPOLATION:INTERPOLATED, INTERPOLATION:DISCRETE or "
       "INTERPOLATION:EXACT"},
      {"INTERPOLATION:DISCRETE\nnan,1,2,3,255,a\n", "c, line 2: 'nan' is not a number"},
      {"0 pink\n", "'pink' is not a colour number or name"},
      {"0 red 1 2\n", "too many fields"},
      {"#\n\n101% 0 0 0\n", "c, line 3: '101%' is not a share of the range from 0% to 100%"},
      {"-5% red\n", "'-5%' is not a share"},
      {"nan red\n", "'nan' is not a number"},
      {"nv 0 0 0\n", "c: no value has a colour"},
      {"", "c: no value has a colour"},
      // Fields are shown as header values are: a NUL does not cut the message, a long field is
      // cut with its length, an invisible byte order mark within the file (files joined) is
      // told.
      {std::string("1 red\n2\0x blue\n", 16),
       "c, line 2: '2\\0x' is not a number, a percentage or nv"},
      {"0 red\n" + huge + " blue\n", "c, line 2: '5" + std::string(63, 'A') +
                                         "...' (5000001 characters) is not a number, a "
                                         "percentage or nv"},
      {"0 red\n\xEF\xBB\xBF"
       "5 blue\n",
       "c, line 2: '\xEF\xBB\xBF"
       "5' (it begins with an invisible byte order mark, U+FEFF; save the file without one) is "
       "not a number, a percentage or nv"},
      // UTF-16, told by its byte order mark, either way round.
      {std::string("\xFF\xFE"
                   "0\0 \0r\0e\0d\0\n\0",
                   14),
       "c starts with a UTF-16 byte order mark: save it as UTF-8 or ASCII text"},
      {std::string("\xFE\xFF"
                   "\0"
                   "0\0 \0r\0e\0d\0\n",
                   14),
       "c starts with a UTF-16 byte order mark"},
  };
  for (const Case& c : kCases) ExpectRefused(c.text, c.message);
}

// QGIS's colour map files and gdaldem's files with labels: each entry's value, colour and label
// as the text gives them, and the mode of QGIS's INTERPOLATION line. A UTF-8 byte order mark at
// the start of either kind, as editors on Windows save them, is read past.
TEST(ColorFile, ReadsLabelsAndQgisColourMapFiles) {
  struct Want {
    double value;
    ColorValue color;
    std::string label;
  };
  const struct {
    const char* name;
    std::string text;
    std::vector<Want> entries;
    std::optional<ColorFileMode> mode;
    bool has_alpha;
    std::optional<ColorValue> no_data;
    std::string no_data_label;
  } kCases[] = {
      {"QGIS, interpolated",
       "# QGIS Generated Color Map Export File\n"
       "INTERPOLATION:INTERPOLATED\n"
       "236,68,1,84,255,236\n"
       "656.5,33,145,140,255,656.5 m\n"
       "1076,253,231,37,255,High, dry: peaks \r\n",
       {{236, RGB(68, 1, 84), "236"},
        {656.5, RGB(33, 145, 140), "656.5 m"},
        {1076, RGB(253, 231, 37), "High, dry: peaks"}},
       ColorFileMode::kInterpolate,
       false,
       std::nullopt,
       ""},
      {"QGIS, discrete, its last class up to inf",
       "# QGIS Generated Color Map Export File\r\n"
       "INTERPOLATION:DISCRETE\r\n"
       "100,215,25,28,255,<= 100\r\n"
       "200,253,174,97,255,100 - 200\r\n"
       "inf,43,131,186,255,> 200\r\n",
       {{100, RGB(215, 25, 28), "<= 100"},
        {200, RGB(253, 174, 97), "100 - 200"},
        {INFINITY, RGB(43, 131, 186), "> 200"}},
       ColorFileMode::kDiscrete,
       false,
       std::nullopt,
       ""},
      {"QGIS, exact, any case and blanks, a transparent class, no label",
       "interpolation : exact\n"
       "1,0,0,255,0,Water\n"
       "2, 0, 128, 0, 255,\n"
       "-inf,9,9,9,255,below\n",
       {{1, RGBA(0, 0, 255, 0), "Water"},
        {2, RGB(0, 128, 0), ""},
        {-INFINITY, RGB(9, 9, 9), "below"}},
       ColorFileMode::kExact,
       true,
       std::nullopt,
       ""},
      {"gdaldem with labels after the alpha",
       "0 255 0 0 255 deep water\n"
       "100,0,0,255,128,land\n"
       "50 green\n"
       "25% 1 2 3 4 5\n"
       "nv 0 0 0 0 no data\n"
       "nv 1 1 1 1 second\n",
       {{0, RGB(255, 0, 0), "deep water"},
        {100, RGBA(0, 0, 255, 128), "land"},
        {50, RGB(0, 255, 0), ""},
        {0.25, RGBA(1, 2, 3, 4), "5"}},
       std::nullopt,
       true,
       RGBA(0, 0, 0, 0),
       "no data"},
      {"gdaldem without labels",
       "0 red\n10 0 0 255\n",
       {{0, RGB(255, 0, 0), ""}, {10, RGB(0, 0, 255), ""}},
       std::nullopt,
       false,
       std::nullopt,
       ""},
      {"QGIS, discrete, after a byte order mark",
       "\xEF\xBB\xBFINTERPOLATION:DISCRETE\n0,0,0,255,255,Low\n100,255,0,0,255,High\n",
       {{0, RGB(0, 0, 255), "Low"}, {100, RGB(255, 0, 0), "High"}},
       ColorFileMode::kDiscrete,
       false,
       std::nullopt,
       ""},
      {"QGIS, its comment after a byte order mark",
       "\xEF\xBB\xBF# QGIS Generated Color Map Export "
       "File\nINTERPOLATION:EXACT\n7,1,2,3,255,Seven\n",
       {{7, RGB(1, 2, 3), "Seven"}},
       ColorFileMode::kExact,
       false,
       std::nullopt,
       ""},
      {"gdaldem after a byte order mark",
       "\xEF\xBB\xBF"
       "0 0 0 255\n100 255 0 0 255 High\nnv 1 2 3\n",
       {{0, RGB(0, 0, 255), ""}, {100, RGB(255, 0, 0), "High"}},
       std::nullopt,
       true,
       RGB(1, 2, 3),
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ColorFile file = ColorFile::Parse(c.text, "c");
    ASSERT_EQ(file.entries().size(), c.entries.size());
    bool labels = false;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(file.entries()[i].value, c.entries[i].value);
      EXPECT_EQ(file.entries()[i].color, c.entries[i].color);
      EXPECT_EQ(file.entries()[i].label, c.entries[i].label);
      labels = labels || !c.entries[i].label.empty();
    }
    EXPECT_EQ(file.has_labels(), labels);
    EXPECT_EQ(file.mode(), c.mode);
    EXPECT_EQ(file.has_alpha(), c.has_alpha);
    EXPECT_EQ(file.no_data(), c.no_data);
    EXPECT_EQ(file.no_data_label(), c.no_data_label);
  }
}

// QGIS's modes colour the values of a range as QGIS does: discrete classes up to each entry's
// value, and next to an infinite entry the finite one's colour. Colours read off the files.
TEST(ColorFile, QgisModesColourAsQgisDoes) {
  const ColorFile discrete = ColorFile::Parse(
      "INTERPOLATION:DISCRETE\n100,215,25,28,255,a\n200,253,174,97,255,b\ninf,43,131,186,255,c\n",
      "c");
  const ColorFile ends = ColorFile::Parse(
      "INTERPOLATION:INTERPOLATED\n-inf,9,9,9,255,x\n0,0,0,0,255,y\n100,200,100,0,255,z\n"
      "inf,255,255,255,255,w\n",
      "c");
  const ColorValue kLow = RGB(215, 25, 28);
  const ColorValue kMid = RGB(253, 174, 97);
  const ColorValue kHigh = RGB(43, 131, 186);
  const struct {
    const ColorFile& file;
    ColorFileMode mode;
    double value;
    ColorValue want;
  } kCases[] = {
      {discrete, ColorFileMode::kDiscrete, -50, kLow},
      {discrete, ColorFileMode::kDiscrete, 100, kLow},
      {discrete, ColorFileMode::kDiscrete, 101, kMid},
      {discrete, ColorFileMode::kDiscrete, 200, kMid},
      {discrete, ColorFileMode::kDiscrete, 201, kHigh},
      {discrete, ColorFileMode::kDiscrete, 1e9, kHigh},
      {discrete, ColorFileMode::kInterpolate, 150, RGB(234, 100, 62)},  // halfway, 62.5 to even
      {discrete, ColorFileMode::kInterpolate, 250, kMid},
      {discrete, ColorFileMode::kNearest, 160, kMid},
      {ends, ColorFileMode::kInterpolate, -5, RGB(0, 0, 0)},
      {ends, ColorFileMode::kInterpolate, 50, RGB(100, 50, 0)},
      {ends, ColorFileMode::kInterpolate, 150, RGB(200, 100, 0)},
      {ends, ColorFileMode::kNearest, -1e9, RGB(0, 0, 0)},
      {ends, ColorFileMode::kNearest, 1e9, RGB(200, 100, 0)},
      {ends, ColorFileMode::kExact, 100, RGB(200, 100, 0)},
      {ends, ColorFileMode::kExact, 99, kTransparent},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " at " + std::to_string(c.value));
    EXPECT_EQ(ColorFileLookup(c.file, c.mode, ValueRange{0, 300}).Color(c.value), c.want);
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
  // Labels after the alpha, which gdaldem reads past.
  const char* kLabelled =
      "0 255 0 0 255 deep water\n40,0,255,0,200,shore, wet\n40 0 0 255 255 9\n"
      "80:10:20:30:255:top\nnv 1 2 3 4 none\n";
  const Case kCases[] = {
      {"interpolated", kMixed, ColorFileMode::kInterpolate},
      {"nearest", kMixed, ColorFileMode::kNearest},
      {"steps interpolated", kSteps, ColorFileMode::kInterpolate},
      {"steps nearest", kSteps, ColorFileMode::kNearest},
      {"labelled interpolated", kLabelled, ColorFileMode::kInterpolate},
      {"labelled nearest", kLabelled, ColorFileMode::kNearest},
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

// GMT colour palette tables: what each line gives, as GMT's documentation of the format and its
// colour names (X11's rgb.txt) say. A slice's colours are read back as bytes.
TEST(GmtPalette, ReadsSlicesKeysAndTheColoursAroundThem) {
  struct Slice {
    double low;
    double high;
    ColorValue low_color;
    ColorValue high_color;
  };
  const struct {
    const char* name;
    std::string text;
    std::vector<Slice> slices;
    std::vector<ColorFile::Entry> keys;
    std::optional<ColorValue> below, above, no_data;
    std::vector<std::string> labels;  // of the entries, in order
    bool blends_hsv;
    bool cyclic;
    bool has_alpha;
  } kCases[] = {
      {"R/G/B slices, B, F and N",
       "# COLOR_MODEL = RGB\n0\t255/0/0\t10\t0/0/255\n10 0/0/255 25.5 0/255/0\n"
       "B 1/2/3\nF 4/5/6\nN 7/8/9\n",
       {{0, 10, RGB(255, 0, 0), RGB(0, 0, 255)}, {10, 25.5, RGB(0, 0, 255), RGB(0, 255, 0)}},
       {},
       RGB(1, 2, 3),
       RGB(4, 5, 6),
       RGB(7, 8, 9),
       {"", "", "", ""},
       false,
       false,
       false},
      {"names, hexadecimal, grey, H-S-V and C/M/Y/K; labels and flags",
       "-5 DarkSeaGreen3 0 #FF8000 L ;low\n0 128 5 240-1-1 U\n5 0/100/100/0 7 lightred B ;top\n",
       {{-5, 0, RGB(155, 205, 155), RGB(255, 128, 0)},
        {0, 5, RGB(128, 128, 128), RGB(0, 0, 255)},
        {5, 7, RGB(255, 0, 0), RGB(255, 128, 128)}},
       {},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"low", "", "", "", "top", ""},
       false,
       false,
       false},
      {"spaced numbers in the HSV model, blended in HSV; cyclic",
       "# COLOR_MODEL = hsv\n# CYCLIC\n0 0 1 1 180 240 1 1\n180 240 1 1 360 360 1 1\n",
       {{0, 180, RGB(255, 0, 0), RGB(0, 0, 255)}, {180, 360, RGB(0, 0, 255), RGB(255, 0, 0)}},
       {},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"", "", "", ""},
       true,
       true,
       false},
      {"+HSV blends in HSV, HSV does not",
       "# COLOR_MODEL = +HSV\n0 red 1 blue\n",
       {{0, 1, RGB(255, 0, 0), RGB(0, 0, 255)}},
       {},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"", ""},
       true,
       false,
       false},
      {"unpainted and transparent colours",
       "0 - 1 -\n1 red@50 2 blue\nN -\n",
       {{0, 1, RGBA(0, 0, 0, 0), RGBA(0, 0, 0, 0)}, {1, 2, RGBA(255, 0, 0, 128), RGB(0, 0, 255)}},
       {},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"", "", "", ""},
       false,
       false,
       true},
      {"keys of a categorical palette",
       "# COLOR_MODEL = RGB\n0 green L ;Forest\n1 0/0/255\n7 255 ;Snow\nN gray\n",
       {},
       {{0, false, RGB(0, 255, 0), "Forest"},
        {1, false, RGB(0, 0, 255), ""},
        {7, false, RGB(255, 255, 255), "Snow"}},
       std::nullopt,
       std::nullopt,
       RGB(190, 190, 190),  // GMT's grey, X11's
       {"Forest", "", "Snow"},
       false,
       false,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ColorFile file = ColorFile::Parse(c.text, "c");
    ASSERT_EQ(file.slices().size(), c.slices.size());
    for (std::size_t i = 0; i < c.slices.size(); ++i) {
      SCOPED_TRACE(i);
      const ColorFile::Slice& slice = file.slices()[i];
      EXPECT_EQ(slice.low, c.slices[i].low);
      EXPECT_EQ(slice.high, c.slices[i].high);
      EXPECT_EQ(PaletteColorValue(slice.low_color), c.slices[i].low_color);
      EXPECT_EQ(PaletteColorValue(slice.high_color), c.slices[i].high_color);
      // A slice's ends are entries too, for what reads the entries.
      EXPECT_EQ(file.entries().at(2 * i).value, c.slices[i].low);
      EXPECT_EQ(file.entries().at(2 * i + 1).color, c.slices[i].high_color);
    }
    if (c.slices.empty()) {
      ASSERT_EQ(file.entries().size(), c.keys.size());
      for (std::size_t i = 0; i < c.keys.size(); ++i) {
        EXPECT_EQ(file.entries()[i].value, c.keys[i].value);
        EXPECT_EQ(file.entries()[i].color, c.keys[i].color);
      }
      EXPECT_EQ(file.mode(), ColorFileMode::kExact);  // a categorical palette's keys
    } else {
      EXPECT_EQ(file.mode(), std::nullopt);
    }
    std::vector<std::string> labels;
    for (const ColorFile::Entry& entry : file.entries()) labels.push_back(entry.label);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(file.below(), c.below);
    EXPECT_EQ(file.above(), c.above);
    EXPECT_EQ(file.no_data(), c.no_data);
    EXPECT_EQ(file.blends_hsv(), c.blends_hsv);
    EXPECT_EQ(file.cyclic(), c.cyclic);
    EXPECT_EQ(file.has_alpha(), c.has_alpha);
  }
  EXPECT_FALSE(ColorFile::Parse("# COLOR_MODEL = HSV\n0 red 1 blue\n", "c").blends_hsv());
}

// A palette is told from gdaldem's files by what they cannot hold; files gdaldem reads keep
// their reading.
TEST(GmtPalette, IsToldFromGdaldemFilesByItsContent) {
  const struct {
    const char* text;
    bool palette;
  } kCases[] = {
      {"0 255/0/0 1 0/0/255\n", true},
      {"0 0-1-1 1 240-1-1\n", true},
      {"0 red 10 blue\n", true},
      {"# COLOR_MODEL = RGB\n0 red\n1 blue\n", true},
      {"#COLOR_MODEL=hsv\n0 red\n", true},
      {"0 red\n1 blue\nB black\n", true},
      {"0 red\nN white\n", true},
      {"0 red 10\n", false},                  // gdaldem's red at alpha 10
      {"0 0 0 255 255 land/sea\n", false},    // a label with a slash
      {"0 0 0 255 255 north-east\n", false},  // and one with hyphens
      {"0 red\n1 blue\n", false},
      {"-5 0 0 0\n5 255 255 255\n", false},
      {"# B and F\n0 red\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const ColorFile file = ColorFile::Parse(c.text, "c");
    const bool palette = !file.slices().empty() || file.mode() == ColorFileMode::kExact ||
                         file.below() || file.blends_hsv() ||
                         (file.no_data() && *file.no_data() == RGB(255, 255, 255));
    EXPECT_EQ(palette, c.palette);
  }
}

TEST(GmtPalette, NamesTheLineThatDoesNotParse) {
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"0 red 10 blue\n10 rosy 20 blue\n",
       "c, line 2: 'rosy' is not a GMT colour: give a colour name, R/G/B, #RRGGBB, a grey "
       "level, H-S-V or C/M/Y/K"},
      {"0 red 10 blue\nten red 20 blue\n", "c, line 2: 'ten' is not a number, B, F or N"},
      {"0 red 10 blue\n10 red twenty blue\n", "c, line 2: 'twenty' is not a number"},
      {"0 red 10 blue\n10 red 20\n", "c, line 2: give z0 colour z1 colour (a slice) or z colour"},
      {"0 red 10 blue\n20 red 30 blue\n",
       "c, line 2: the slice starts at 20, not where the one before ends"},
      {"0 red 10 blue\n5 red 30 blue\n", "the slice starts at 5, not where"},
      {"10 red 0 blue\nB black\n", "c, line 1: the slice from 10 to 0 does not rise"},
      {"5 red 5 blue\nB black\n", "the slice from 5 to 5 does not rise"},
      {"# COLOR_MODEL = RGB\n0 red\n1 red 2 blue\n", "c, line 3: a slice among keys"},
      {"0 red 1 blue\n1 green\n", "c, line 2: a key among slices"},
      {"# COLOR_MODEL = LAB\n0 red 1 blue\n",
       "c, line 1: give COLOR_MODEL = RGB, HSV or CMYK (hsv or +HSV to blend in HSV)"},
      {"0 256/0/0 1 blue\n", "'256/0/0' is not a GMT colour"},
      {"0 0/0 1 blue\n", "'0/0' is not a GMT colour"},
      {"0 400-1-1 1 blue\n", "'400-1-1' is not a GMT colour"},
      {"0 red@101 1 blue\n", "'red@101' is not a GMT colour"},
      {"# COLOR_MODEL = RGB\n0 255 0 300 1 0 0 0\n", "'255 0 300' is not a GMT colour"},
      {"0 red 1 blue\nB\n", "c, line 2: give one colour after B"},
      {"0 red 1 blue\nU\n", "c, line 2: 'U' is not a number, B, F or N"},
      {"# COLOR_MODEL = RGB\n0 red\n1 L\n", "c, line 3: 'L' is not a GMT colour"},
      {"0 red 1 blue\nF 1 2\n", "give one colour after F"},
      {"B black\nF white\nN gray\n", "c: no value has a colour (the file holds no slice or key)"},
  };
  for (const auto& c : kCases) ExpectRefused(c.text, c.message);
}

// The colour of a value as GMT gives it: the slice it lies in, the upper one at a shared end,
// the last its own top; B and F beyond, or the ends' colours; a cyclic palette repeated.
TEST(GmtPalette, ColoursValuesAsGmtDoes) {
  const ColorFile steps =
      ColorFile::Parse("0 10/20/30 100 110/120/130\n100 200/0/0 200 0/100/255\n", "c");
  const ColorFile beyond = ColorFile::Parse(
      "0 10/20/30 100 110/120/130\n100 200/0/0 200 0/100/255\nB 1/2/3\nF 4/5/6\n", "c");
  const ColorFile hsv = ColorFile::Parse("# COLOR_MODEL = hsv\n0 red 100 blue\n", "c");
  const ColorFile cyclic = ColorFile::Parse("# CYCLIC\n0 red 100 blue\nB black\nF white\n", "c");
  const struct {
    const char* name;
    const ColorFile& file;
    double value;
    ColorValue want;
  } kCases[] = {
      {"the first slice's start", steps, 0, RGB(10, 20, 30)},
      {"halfway", steps, 50, RGB(60, 70, 80)},
      {"a shared end takes the slice above", steps, 100, RGB(200, 0, 0)},
      // GMT reckons the way along by the slice's reciprocal width: 178.5 a hair above the half,
      // so 179, as GMT 6.4's grdimage paints it.
      {"70 of 100 of the way", steps, 170, RGB(60, 70, 179)},
      {"the last slice's top", steps, 200, RGB(0, 100, 255)},
      {"below, without B", steps, -1, RGB(10, 20, 30)},
      {"above, without F", steps, 201, RGB(0, 100, 255)},
      {"below B", beyond, -0.5, RGB(1, 2, 3)},
      {"above F", beyond, 200.5, RGB(4, 5, 6)},
      {"the top is not F's", beyond, 200, RGB(0, 100, 255)},
      {"HSV: halfway round from red to blue is green", hsv, 50, RGB(0, 255, 0)},
      {"cyclic: its top is its start", cyclic, 100, RGB(255, 0, 0)},
      {"cyclic: below wraps round", cyclic, -50, RGB(128, 0, 128)},
      {"cyclic: above wraps round", cyclic, 325, RGB(191, 0, 64)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        ColorFileLookup(c.file, ColorFileMode::kInterpolate, ValueRange{-10, 400}).Color(c.value),
        c.want);
  }
  // In the other modes B and F colour values beyond the entries alike.
  EXPECT_EQ(ColorFileLookup(beyond, ColorFileMode::kNearest, ValueRange{0, 1}).Color(-5),
            RGB(1, 2, 3));
  EXPECT_EQ(ColorFileLookup(beyond, ColorFileMode::kNearest, ValueRange{0, 1}).Color(140),
            RGB(200, 0, 0));
}

}  // namespace
}  // namespace tavrel
