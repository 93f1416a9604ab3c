// tavrel-batch over real values: the decimals a folder is painted with, its plan line, and the
// .colors file and picture of a real grid checked against each other cell by cell.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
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

// A real grid of `values` in rows of `width`, little-endian, -9999 for no data, with a header
// giving min..max as written.
void WriteValues(const TempDir& dir, const std::vector<float>& values, int width, const char* min,
                 const char* max) {
  std::string bytes;
  for (const float v : values) {
    const auto raw = std::bit_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>((raw >> (8 * b)) & 0xFF);
  }
  WriteFileBytes(dir.File("r.img"), bytes);
  WriteFileBytes(dir.File("r.doc"), "columns : " + std::to_string(width) + "\r\nrows : " +
                                        std::to_string(values.size() / std::size_t(width)) +
                                        "\r\ndata type : real\r\nmin. value  : " + min +
                                        "\r\nmax. value  : " + max + "\r\n");
}

// The nearest-rank percentile p of sorted `values`.
double NearestRank(const std::vector<float>& sorted, double p) {
  const auto rank = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::ceil(p / 100 * double(sorted.size()) - 1e-9)));
  return sorted[rank - 1];
}

// tavrel-batch paints a real grid by its values by default: a cell's colour is the two colours'
// mix at its place in the range (as its stretch spaces values), whatever the range's width or
// place: that of a value of its step, at most a thousandth of the range wide, within a level a
// channel. The range is worked out here: the headers', a given one, the values' percentiles,
// their own, or about zero.
TEST_F(RealRunTest, RealGridsArePaintedByTheirPlaceInTheRange) {
  enum class Rule { kHeaders, kGiven, kPercentiles, kOwn };
  const struct {
    const char* name;
    const char* min;  // the header's
    const char* max;
    std::vector<std::string> args;
    Rule rule;
    double low_percent = 0;  // kPercentiles
    double high_percent = 100;
    bool symmetric = false;
    Stretch stretch = Stretch::kLinear;
    RealRange given{};
  } kCases[] = {
      {"a tiny range", "-0.0022", "0.0040", {}, Rule::kHeaders},
      {"halves", "0.25", "0.75", {}, Rule::kHeaders},
      {"quarters and halves", "12.75", "80.5", {}, Rule::kHeaders},
      {"beyond 32 bits", "0", "5e9", {}, Rule::kHeaders},
      {"far from zero for its width", "1e8", "100000000.5", {}, Rule::kHeaders},
      {"percentiles of a tiny range",
       "-0.0022",
       "0.0040",
       {"--percentile", "0,100"},
       Rule::kPercentiles},
      {"own percentiles beyond 32 bits, symmetric",
       "0",
       "5e9",
       {"--auto-range", "--percentile", "2,98", "--symmetric"},
       Rule::kPercentiles,
       2,
       98,
       true},
      {"a tiny range about zero",
       "-0.0022",
       "0.0040",
       {"--symmetric"},
       Rule::kHeaders,
       0,
       100,
       true},
      {"own range beyond 32 bits, square root",
       "1e9",
       "5e9",
       {"--auto-range", "--stretch", "sqrt"},
       Rule::kOwn,
       0,
       100,
       false,
       Stretch::kSqrt},
      {"log of quarters and halves",
       "12.75",
       "80.5",
       {"--stretch", "log"},
       Rule::kHeaders,
       0,
       100,
       false,
       Stretch::kLog},
      {"log of a tiny positive range",
       "0.001",
       "0.2",
       {"--stretch", "log"},
       Rule::kHeaders,
       0,
       100,
       false,
       Stretch::kLog},
      {"a given range",
       "0.25",
       "0.75",
       {"--range", "0.3,0.6"},
       Rule::kGiven,
       0,
       100,
       false,
       Stretch::kLinear,
       {0.3, 0.6}},
  };
  constexpr int kWidth = 1201;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const double lo = std::stod(c.min);
    const double hi = std::stod(c.max);
    // Row 0 climbs from min to max, row 1 from a little below to a little above; one no data.
    std::vector<float> values;
    for (int row = 0; row < 2; ++row) {
      for (int i = 0; i < kWidth; ++i) {
        const double t = row == 0 ? double(i) / (kWidth - 1) : -0.1 + 1.2 * i / (kWidth - 1);
        values.push_back(static_cast<float>(lo + (hi - lo) * t));
      }
    }
    values[kWidth + 7] = -9999.0f;
    TempDir dir;
    WriteValues(dir, values, kWidth, c.min, c.max);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--legend", "none"});
    ASSERT_EQ(Run(dir.path(), args), 0) << report_.str();
    std::vector<float> valid;
    for (const float v : values) {
      if (v != -9999.0f) valid.push_back(v);
    }
    std::sort(valid.begin(), valid.end());
    RealRange range{lo, hi};
    if (c.rule == Rule::kGiven) range = c.given;
    if (c.rule == Rule::kOwn) range = {valid.front(), valid.back()};
    if (c.rule == Rule::kPercentiles) {
      range = {NearestRank(valid, c.low_percent), NearestRank(valid, c.high_percent)};
    }
    if (c.symmetric) {
      const double m = std::max(std::abs(range.min), std::abs(range.max));
      range = {-m, m};
    }
    const auto place = [&](double v) {
      const auto f = [&](double x) {
        return c.stretch == Stretch::kLog    ? std::log(x)
               : c.stretch == Stretch::kSqrt ? std::sqrt(x)
                                             : x;
      };
      v = std::clamp(v, range.min, range.max);
      return (f(v) - f(range.min)) / (f(range.max) - f(range.min));
    };
    // A cell takes the colour of a value of its step, no wider than a thousandth of the range:
    // one between the colours a thousandth below and above it, rounded.
    const double step = (range.max - range.min) / 1000;
    const QImage png(QString::fromStdString(dir.File("r.img.png")));
    ASSERT_EQ(png.size(), QSize(kWidth, 2));
    int wrong = 0;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const float v = values[std::size_t(y) * kWidth + std::size_t(x)];
        const QRgb pixel = png.pixel(x, y);
        if (v == -9999.0f) {
          EXPECT_EQ(pixel, qRgb(255, 255, 255));
          continue;
        }
        const double vc = std::clamp<double>(v, range.min, range.max);
        const double t_low = place(vc - step);
        const double t_high = place(vc + step);
        const int got[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
        const int ends[3][2] = {{255, 0}, {0, 128}, {0, 0}};  // FF0000 to 008000
        for (int k = 0; k < 3; ++k) {
          const double a = ends[k][0] + t_low * (ends[k][1] - ends[k][0]);
          const double b = ends[k][0] + t_high * (ends[k][1] - ends[k][0]);
          if ((got[k] < std::min(a, b) - 1 || got[k] > std::max(a, b) + 1) && ++wrong <= 3) {
            ADD_FAILURE() << "cell " << x << "," << y << " value " << v << " channel " << k << ": "
                          << got[k] << " not in " << a << " to " << b;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // The .colors file runs from the range's low end in at least a thousand steps, at most ten
    // thousand, its last one reaching the top (a float32 end counting as its nearest decimal).
    std::istringstream colors(ReadFileBytes(dir.File("r.img.colors")));
    std::vector<double> steps;
    for (std::string line; std::getline(colors, line);) {
      steps.push_back(std::stod(line.substr(0, line.find(" = #"))));
    }
    ASSERT_GE(steps.size(), 1000u);
    EXPECT_LT(steps.size(), 10000u);
    const double line_step = steps[1] - steps[0];
    const double slack = 1.2e-7 * std::max(std::abs(range.min), std::abs(range.max));
    EXPECT_LE(steps.front(), range.min + slack);
    EXPECT_GT(steps.front() + line_step, range.min);
    EXPECT_LT(steps.back(), range.max);
    EXPECT_GE(steps.back() + line_step + slack, range.max);
    if (c.rule == Rule::kHeaders && !c.symmetric) {
      // The headers' range is shown with its decimals, and the first line is its minimum.
      EXPECT_EQ(steps.front(), lo);
      const std::string plan = report_.str();
      const std::size_t at = plan.find("common range ");
      ASSERT_NE(at, std::string::npos) << plan;
      std::istringstream shown(plan.substr(at + 13));
      std::string min_text, to, max_text;
      shown >> min_text >> to >> max_text;
      EXPECT_EQ(std::stod(min_text), lo) << plan;
      EXPECT_EQ(std::stod(max_text.substr(0, max_text.find(','))), hi) << plan;
    }
  }
}

// A range too wide for a .colors file is refused before any grid is read, saying why, and
// nothing is written; the fold never widens a range beyond the headers' own.
TEST_F(RealRunTest, ARangeTooWideForAColorsFileIsRefusedBeforeAnyWork) {
  const struct {
    const char* name;
    const char* header;
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {"integer headers",
       "min. value  : 0\r\nmax. value  : 100000000\r\n",
       {},
       "The value range 0 to 100000000 is too wide for a .colors file: 100000000 lines, at most "
       "67108864"},
      {"real values in a given range's decimals",
       "data type : real\r\nmin. value  : 0\r\nmax. value  : 1\r\n",
       {"--range", "0,100.000001"},
       "The value range 0.000000 to 100.000001 is too wide for a .colors file: 100000001 lines, "
       "at most 67108864"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.File("g.img"), std::string(16, '\0'));
    WriteFileBytes(dir.File("g.doc"), std::string("columns : 2\r\nrows : 2\r\n") + c.header);
    EXPECT_EQ(Run(dir.path(), c.args), kExitUsage);
    EXPECT_NE(report_.str().find(c.message), std::string::npos) << report_.str();
    EXPECT_FALSE(testing::FileExists(dir.File("g.img.colors")));
    EXPECT_FALSE(testing::FileExists(dir.File("g.img.png")));
  }
  // Headers far above 9999, real ones with decimals: their own range, in a thousand steps or so.
  TempDir dir;
  WriteValues(dir, {1e8f, 1e8f, 1e8f, 1e8f}, 2, "1e8", "100000000.5");
  ASSERT_EQ(Run(dir.path(), {}), 0) << report_.str();
  EXPECT_NE(report_.str().find("common range 100000000.0000 to 100000000.5000"), std::string::npos)
      << report_.str();
  EXPECT_LT(ReadFileBytes(dir.File("r.img.colors")).size(), 200'000u);
}

// --real-values is still taken, and paints real grids as they are painted without it.
TEST_F(RealRunTest, RealValuesChangesNothingForRealGrids) {
  std::vector<float> values;
  for (int i = 0; i < 600; ++i) values.push_back(0.25f + 0.5f * float(i) / 599);
  TempDir dir;
  WriteValues(dir, values, 300, "0.25", "0.75");
  std::map<std::string, std::string> files[2];
  for (const bool real_values : {false, true}) {
    std::vector<std::string> args = {"--ramp", "magma", "--legend", "bar"};
    if (real_values) args.push_back("--real-values");
    ASSERT_EQ(Run(dir.path(), args), 0) << report_.str();
    for (const char* suffix : {".png", ".colors"}) {
      files[real_values][suffix] = ReadFileBytes(dir.File(std::string("r.img") + suffix));
    }
  }
  EXPECT_FALSE(files[0][".png"].empty());
  EXPECT_TRUE(files[0] == files[1]);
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
