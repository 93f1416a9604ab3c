#include "outputs/color_table_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "platform/errors.h"
#include "render/color_file.h"
#include "render/color_table.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

std::string TableFile(const TempDir& dir, std::int32_t min, std::int32_t max,
                      const ColorPair& colors) {
  WriteColorTable(dir.File("a.img"), MakeColorRamp(min, max, colors));
  return ReadFileBytes(dir.File("a.img.colors"));
}

TEST(WriteColorTable, WritesOneCrLfLinePerValueBelowTheMaximum) {
  TempDir dir;
  EXPECT_EQ(TableFile(dir, -5, -2, {0, 0, 0, 255, 255, 255}),
            "-5 = #555555\r\n-4 = #AAAAAA\r\n-3 = #FFFFFF\r\n");
  EXPECT_EQ(TableFile(dir, 0, 4, {0, 0, 0, 255, 0, 10}),
            "0 = #400002\r\n1 = #800005\r\n2 = #BF0008\r\n3 = #FF000A\r\n");
}

TEST(WriteColorTable, ReplacesAnExistingFileAndWritesNothingForAnInvertedRange) {
  TempDir dir;
  WriteFileBytes(dir.File("a.img.colors"), std::string(5000, 'x'));
  EXPECT_EQ(TableFile(dir, 10, 11, {0, 0, 0, 1, 2, 3}), "10 = #010203\r\n");
  EXPECT_EQ(TableFile(dir, 9999, -9999, {0, 0, 0, 1, 2, 3}), "");
}

TEST(WriteColorTable, FailureToCreateIsAnIoErrorWithThePlatformText) {
  TempDir dir;
  const ColorTable table = MakeColorRamp(0, 1, {});
  ::mkdir(dir.File("b.img.colors").c_str(), 0755);  // a folder where the file would go
  const struct {
    std::string grid;
    int code;
    const char* message;
  } kCases[] = {{dir.File("missing/a.img"), 2, "File not found"},
                {dir.File("b.img"), 5, "File access denied"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.grid);
    try {
      WriteColorTable(c.grid, table);
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A table over values with decimals writes them as fixed-point numbers, in increasing order:
// each line's colour paints values from it up to the next line's value. Steps coarser than 1
// write the value's zeros; steps from an origin count from it.
TEST(WriteColorTable, WritesValuesWithTheTablesDecimals) {
  const struct {
    ValueRange range;  // in the steps of `scale`
    ValueScale scale;
    const char* values[3];
  } kCases[] = {
      {{-5, -2}, {0}, {"-5", "-4", "-3"}},
      {{-5, -2}, {2}, {"-0.05", "-0.04", "-0.03"}},
      {{-1, 2}, {1}, {"-0.1", "0.0", "0.1"}},
      {{99, 102}, {2}, {"0.99", "1.00", "1.01"}},
      {{-1001, -998}, {3}, {"-1.001", "-1.000", "-0.999"}},
      {{2147483644, 2147483647}, {6}, {"2147.483644", "2147.483645", "2147.483646"}},
      {{-2147483647, -2147483644}, {6}, {"-2147.483647", "-2147.483646", "-2147.483645"}},
      {{-5, -2}, {-3}, {"-5000", "-4000", "-3000"}},
      {{-1, 2}, {-6}, {"-1000000", "0", "1000000"}},
      {{0, 3}, {4, 1'000'000'000'000}, {"100000000.0000", "100000000.0001", "100000000.0002"}},
      {{-2, 1}, {0, -7'000'000'000}, {"-7000000002", "-7000000001", "-7000000000"}},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.values[0]) + " with " + std::to_string(c.scale.decimals));
    // Black to white over three entries: the greys 85, 170 and 255.
    const ColorTable table(c.range, LinearRamp{{0, 0, 0, 255, 255, 255}}, 1450,
                           ColorTable::kInt16Values, Stretch::kLinear, c.scale);
    WriteColorTable(dir.File("a.img"), table);
    const std::string expected = std::string(c.values[0]) + " = #555555\r\n" + c.values[1] +
                                 " = #AAAAAA\r\n" + c.values[2] + " = #FFFFFF\r\n";
    EXPECT_EQ(ReadFileBytes(dir.File("a.img.colors")), expected);
    EXPECT_EQ(ColorTableFileBytes(c.range.min, c.range.max, c.scale), expected.size());
    EXPECT_TRUE(ColorTableFileMatches(dir.File("a.img.colors"), table));
    const ColorTable other(c.range, LinearRamp{{0, 0, 0, 255, 255, 255}}, 1450,
                           ColorTable::kInt16Values, Stretch::kLinear,
                           ValueScale{c.scale.decimals + 1, c.scale.origin});
    EXPECT_FALSE(ColorTableFileMatches(dir.File("a.img.colors"), other));
  }
}

// A colour table file holds at most kMostColorTableLines lines: a line a value, and one more for
// a ramp that covers its top.
TEST(CheckColorTableFileRange, RefusesRangesOfMoreLinesThanAFileHolds) {
  const RampSpec ramp = LinearRamp{{0, 0, 0, 255, 255, 255}};
  const RampSpec covers_top = ColorFileRamp{std::make_shared<const ColorFile>(
      ColorFile::Parse("0 0 0 0\n100 255 255 255\n", "two entries"))};
  EXPECT_NO_THROW(CheckColorTableFileRange({0, 1 << 26}, ramp));
  EXPECT_NO_THROW(CheckColorTableFileRange({-20'000'000, 20'000'000}, ramp));
  EXPECT_NO_THROW(CheckColorTableFileRange({-5, 9999}, covers_top));
  EXPECT_NO_THROW(CheckColorTableFileRange({9999, -9999}, ramp));  // inverted: no lines
  EXPECT_THROW(CheckColorTableFileRange({0, (1 << 26) + 1}, ramp), RangeError);
  EXPECT_THROW(CheckColorTableFileRange({0, 1 << 26}, covers_top), RangeError);
  try {
    CheckColorTableFileRange({0, 100'000'001}, ramp, ValueScale{6});
    ADD_FAILURE() << "no error";
  } catch (const RangeError& e) {
    EXPECT_STREQ(e.what(),
                 "The value range 0.000000 to 100.000001 is too wide for a .colors file: 100000001 "
                 "lines, at most 67108864");
  }
}

// The size of a long table's file, with decimals, as its lines add up.
TEST(ColorTableFileBytes, CountsTheLinesOfValuesWithDecimals) {
  for (const ValueScale scale : {ValueScale{0}, ValueScale{1}, ValueScale{3}, ValueScale{6},
                                 ValueScale{-2}, ValueScale{3, 99'999'999'999}}) {
    for (const ValueRange range : {ValueRange{-12345, 23456}, ValueRange{0, 1}, ValueRange{-1, 0},
                                   ValueRange{-1000001, -999000}}) {
      SCOPED_TRACE(std::to_string(scale.decimals) + " decimals from " + std::to_string(range.min));
      std::uint64_t bytes = 0;
      for (std::int64_t u = range.min; u < range.max; ++u) {
        // Digits of |v| with at least decimals + 1 of them, a point, a sign, " = #RRGGBB\r\n";
        // with negative decimals, as many zeros after a value other than 0.
        const std::int64_t v = scale.origin + u;
        std::string digits = std::to_string(v < 0 ? -v : v);
        if (scale.decimals > 0) {
          if (digits.size() < std::size_t(scale.decimals) + 1) {
            digits.insert(0, std::size_t(scale.decimals) + 1 - digits.size(), '0');
          }
          digits += '.';
        } else if (v != 0) {
          digits.append(std::size_t(-scale.decimals), '0');
        }
        bytes += digits.size() + (v < 0 ? 1 : 0) + 12;
      }
      EXPECT_EQ(ColorTableFileBytes(range.min, range.max, scale), bytes);
    }
  }
}

}  // namespace
}  // namespace tavrel
