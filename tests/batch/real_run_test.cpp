// tavrel-batch over real values: the decimals a folder is painted with, its plan line, and the
// .colors file and picture of a real grid checked against each other cell by cell.
#include <gtest/gtest.h>

#include <QImage>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_command.h"
#include "batch/batch_plan.h"
#include "batch/batch_run.h"
#include "png/png_binding.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(PaintDecimals, GiveARealRangeAtLeastAThousandStepsWithinBounds) {
  const struct {
    double min;
    double max;
    int least;
    bool real;
    int expected;
  } kCases[] = {
      {-1, 1, 0, false, 0},   // whole values keep today's painting
      {0, 2.5, 1, false, 1},  // not real: the given range's decimals alone
      {-1, 1, 0, true, 3},    // 2 wide: 2000 steps
      {0, 1, 0, true, 3},     // 1000 steps exactly
      {0, 0.999, 0, true, 4},       {0, 0, 0, true, 3},          // no width: taken as 1 wide
      {0.2, 0.22, 0, true, 5},      {-8000, 32000, 0, true, 0},  // wide enough as it is
      {0, 100, 0, true, 1},         {0, 100, 2, true, 2},        // the given decimals are kept
      {0, 1e-9, 0, true, 6},                                     // at most six
      {1e6, 1e6 + 1, 0, true, 2},                                // 10^9 at three decimals: two
      {1e9, 1e9 + 1, 0, true, 0},                                // no room for any
      {-1e7, -1e7 + 1, 0, true, 1},                              // the larger magnitude counts
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
    EXPECT_EQ(PaintDecimals(c.min, c.max, c.least, c.real), c.expected);
  }
}

class RealRunTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadPngLibrary(kPngLibraryName)); }
  void TearDown() override { FreePngLibrary(); }

  // Runs tavrel-batch over `folder` with `args` (options only); the console lands in report_.
  int Run(const std::string& folder, std::vector<std::string> args) {
    args.push_back(folder);
    BatchOptions options = ParseBatchOptions(args);
    options.jobs = 1;
    report_.str("");
    return RunBatch(options, BatchConsole{report_, false, 80, [] { return 0; }, 1});
  }

  std::ostringstream report_;
};

// A real grid of `steps.size()` cells in one row, cell i a fraction of a step of 10^-3 above
// steps[i] / 1000, with a header giving min..max.
void WriteRealGrid(const TempDir& dir, const std::vector<std::int64_t>& steps, const char* min,
                   const char* max) {
  std::string bytes;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto value =
        static_cast<float>((double(steps[i]) + 0.2 + 0.6 * double(i % 3) / 2) / 1000);
    const auto raw = std::bit_cast<std::uint32_t>(value);
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>((raw >> (8 * b)) & 0xFF);
  }
  WriteFileBytes(dir.File("r.img"), bytes);
  WriteFileBytes(dir.File("r.doc"), "columns : " + std::to_string(steps.size()) +
                                        "\r\nrows : 1\r\ndata type : real\r\nmin. value  : " + min +
                                        "\r\nmax. value  : " + max + "\r\n");
}

// The .colors file's lines as value text -> colour, and whether their values climb.
std::map<std::string, ColorValue> ColorLines(const std::string& text, bool& climbing,
                                             std::vector<std::string>& order) {
  std::map<std::string, ColorValue> lines;
  std::istringstream in(text);
  std::string line;
  climbing = true;
  double last = -1e300;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.back(), '\r');
    const std::size_t eq = line.find(" = #");
    EXPECT_NE(eq, std::string::npos) << line;
    const std::string value = line.substr(0, eq);
    const unsigned rgb = std::stoul(line.substr(eq + 4, 6), nullptr, 16);
    lines[value] = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    climbing = climbing && std::stod(value) > last;
    last = std::stod(value);
    order.push_back(value);
  }
  return lines;
}

// "-0.250" for step -250 of 10^-3, as printf writes it.
std::string StepText(std::int64_t step) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", double(step) / 1000);
  return text;
}

TEST_F(RealRunTest, ARealGridsColorsFileTellsTheColourOfEveryCell) {
  std::vector<std::int64_t> steps;
  for (std::int64_t k = -1200; k <= 1150; k += 3) steps.push_back(k);
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* plan;         // in the plan line
    std::int64_t first_step;  // of the .colors file, in 10^-3
    std::int64_t last_step;
  } kCases[] = {
      {"the headers' range",
       {"--ramp", "viridis", "--real-values"},
       "common range -1.000 to 1.000",
       -1000,
       999},
      {"a given range with decimals",
       {"--ramp", "viridis", "--range", "-0.5,0.75"},
       "range -0.500 to 0.750 (as given)",
       -500,
       749},
      {"a given whole range",
       {"--range", "-1,1", "--real-values"},
       "range -1.000 to 1.000 (as given)",
       -1000,
       999},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteRealGrid(dir, steps, "-1", "1");
    ASSERT_EQ(Run(dir.path(), c.args), 0) << report_.str();
    EXPECT_NE(report_.str().find(c.plan), std::string::npos) << report_.str();
    bool climbing = false;
    std::vector<std::string> order;
    const std::map<std::string, ColorValue> lines =
        ColorLines(ReadFileBytes(dir.File("r.img.colors")), climbing, order);
    EXPECT_TRUE(climbing);
    ASSERT_EQ(order.size(), std::size_t(c.last_step - c.first_step + 1));
    EXPECT_EQ(order.front(), StepText(c.first_step));
    EXPECT_EQ(order.back(), StepText(c.last_step));
    const QImage png(QString::fromStdString(dir.File("r.img.png")));
    ASSERT_FALSE(png.isNull());
    int wrong = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // A value below the range takes the first line's colour, one past it the last line's.
      const std::int64_t step = std::clamp(steps[i], c.first_step, c.last_step);
      const auto line = lines.find(StepText(step));
      ASSERT_NE(line, lines.end()) << StepText(step);
      const QRgb pixel = png.pixel(int(i), 0);
      if (RGB(qRed(pixel), qGreen(pixel), qBlue(pixel)) != line->second && ++wrong <= 3) {
        ADD_FAILURE() << "cell " << i << " of step " << steps[i];
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A colour file whose values have decimals paints real values by their decimals, not rounded to
// whole ones, from a binary and an ascii grid alike. The expected colours were worked by hand
// from the entries below: a value in units of 10^-3 (three decimals, for a range two wide),
// rounded down; between two entries each channel interpolated and rounded half to even.
TEST_F(RealRunTest, AColourFileWithDecimalsPaintsRealValuesByTheirDecimals) {
  const struct {
    const char* text;  // as the ascii grid writes it
    float value;       // as the binary one holds it
    ColorValue want;
  } kCells[] = {
      {"-0.75", -0.75f, RGB(0, 0, 0)},          // below the first entry
      {"-0.5", -0.5f, RGB(0, 0, 0)},            // on it
      {"-0.25", -0.25f, RGB(100, 50, 25)},      // halfway to 0
      {"-0.1", -0.1f, RGB(160, 80, 40)},        // 0.8 of the way
      {"-0.004", -0.004f, RGB(198, 99, 50)},    // rounded to 0 it would be 200, 100, 50
      {"0", 0.0f, RGB(200, 100, 50)},           // on the middle entry
      {"0.0004", 0.0004f, RGB(200, 100, 50)},   // rounded down to 0.000
      {"0.0996", 0.0996f, RGB(121, 161, 131)},  // 0.099: 0.396 of the way to 0.25
      {"0.1", 0.1f, RGB(120, 162, 132)},        // 0.4 of the way
      {"0.125", 0.125f, RGB(100, 178, 152)},    // halfway: 177.5 and 152.5 to even
      {"0.2", 0.2f, RGB(40, 224, 214)},         // 0.8 of the way
      {"0.5", 0.5f, RGB(0, 255, 255)},          // above the last entry
      {"-9999", -9999.0f, RGB(255, 0, 255)},    // no data: the nv entry
  };
  const std::string colors = "-0.5 0 0 0\n0 200 100 50\n0.25 0 255 255\nnv 255 0 255\n";
  for (const bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "ascii" : "binary");
    TempDir dir;
    std::string grid;
    for (const auto& cell : kCells) {
      if (ascii) {
        grid += std::string(cell.text) + " ";
        continue;
      }
      const auto raw = std::bit_cast<std::uint32_t>(cell.value);
      for (int b = 0; b < 4; ++b) grid += static_cast<char>((raw >> (8 * b)) & 0xFF);
    }
    WriteFileBytes(dir.File("r.img"), grid);
    WriteFileBytes(dir.File("r.doc"), "columns : " + std::to_string(std::size(kCells)) +
                                          "\r\nrows : 1\r\ndata type : real\r\n"
                                          "min. value  : -1\r\nmax. value  : 1\r\n"
                                          "flag value : -9999\r\n" +
                                          (ascii ? "file type : ascii\r\n" : ""));
    WriteFileBytes(dir.File("c.txt"), colors);
    ASSERT_EQ(Run(dir.path(), {"--color-file", dir.File("c.txt"), "--real-values"}), 0)
        << report_.str();
    const QImage png(QString::fromStdString(dir.File("r.img.png")));
    ASSERT_FALSE(png.isNull());
    for (std::size_t i = 0; i < std::size(kCells); ++i) {
      SCOPED_TRACE(kCells[i].text);
      const QRgb pixel = png.pixel(int(i), 0);
      EXPECT_EQ(RGB(qRed(pixel), qGreen(pixel), qBlue(pixel)), kCells[i].want);
    }
  }
}

// Whole samples under a range with decimals are painted in its units; with a whole range they
// keep today's plan line.
TEST_F(RealRunTest, WholeSamplesTakeTheDecimalsOfAGivenRange) {
  TempDir dir;
  std::string bytes;
  for (std::int16_t v : {0, 1, 2, 3}) bytes += {static_cast<char>(v & 0xFF), 0};
  WriteFileBytes(dir.File("w.img"), bytes);
  WriteFileBytes(dir.File("w.doc"),
                 "columns : 4\r\nrows : 1\r\nmin. value  : 0\r\n"
                 "max. value  : 3\r\n");
  ASSERT_EQ(Run(dir.path(), {"--range", "0,2.5"}), 0) << report_.str();
  EXPECT_NE(report_.str().find("range 0.000 to 2.500 (as given)"), std::string::npos)
      << report_.str();
  const std::string colors = ReadFileBytes(dir.File("w.img.colors"));
  EXPECT_EQ(colors.substr(0, 6), "0.000 ");
  EXPECT_NE(colors.find("\r\n2.499 = #"), std::string::npos);
  ASSERT_EQ(Run(dir.path(), {"--range", "0,3"}), 0) << report_.str();
  EXPECT_NE(report_.str().find("range 0 to 3 (as given)"), std::string::npos) << report_.str();
  EXPECT_EQ(ReadFileBytes(dir.File("w.img.colors")).substr(0, 4), "0 = ");
}

}  // namespace
}  // namespace tavrel
