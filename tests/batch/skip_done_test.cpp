// --skip-done's question (OutputsAreCurrent) against what a conversion (ConvertGrid) does: one
// road, so that the two cannot drift apart.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <string>

#include "batch/batch_convert.h"
#include "outputs/output_settings.h"
#include "png/png_binding.h"
#include "render/grid_stream.h"
#include "render/named_ramps.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

GridDescription Described(const GridFormat& format, const std::string& refusal = {}) {
  GridDescription grid;
  grid.format = format;
  grid.extent = MapExtent{0, 100, 0, 50};
  grid.units = "m";
  grid.refusal = refusal;
  return grid;
}

// The bytes of a grid of `format` whose cells climb along its rows with a hole now and then, cut
// to `cut` bytes when given.
std::string GridBytes(const GridFormat& format, std::size_t cut = 0) {
  std::string bytes;
  for (int y = 0; y < format.height; ++y) {
    for (int x = 0; x < format.width; ++x) {
      const bool hole = (x * 7 + y) % 97 == 0;
      const double v = hole ? -9999 : (x * 3 + y * 2) % 251 - 20 + 0.37 * (x % 3);
      if (format.storage == SampleStorage::kAscii) {
        char number[32];
        bytes.append(number, std::to_chars(number, number + sizeof number, v).ptr);
        bytes += x + 1 < format.width ? " " : "\n";
        continue;
      }
      const std::uint32_t raw = format.sample_type == SampleType::kFloat32
                                    ? std::bit_cast<std::uint32_t>(float(v))
                                    : std::uint16_t(std::int16_t(v));
      for (std::size_t b = 0; b < format.sample_bytes(); ++b) {
        bytes += static_cast<char>((raw >> (8 * b)) & 0xFF);
      }
    }
  }
  if (cut) bytes.resize(cut);
  return bytes;
}

constexpr GridFormat kWhole{
    420, 300, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary};
constexpr GridFormat kReal{
    420, 300, SampleType::kFloat32, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary};
constexpr GridFormat kAscii{
    420, 300, SampleType::kFloat32, ByteOrder::kLittleEndian, -9999, SampleStorage::kAscii};

class SkipDoneTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadPngLibrary(kPngLibraryName)); }
  void TearDown() override {
    SetBandedGridCellsForTesting(0);
    FreePngLibrary();
  }
};

// Every kind of grid and painting: what a conversion wrote is current, with the outputs and the
// range it told; and under another ramp (another colour table) it is not.
TEST_F(SkipDoneTest, WhatAConversionWroteIsCurrentAndOnlyForItsSettings) {
  const struct {
    const char* name;
    GridFormat format;
    std::size_t cut = 0;       // bytes the file keeps, 0: all
    bool by_bands = false;     // painted a band at a time
    bool own = true;           // over its own range (values), or a given one
    bool percentiles = false;  // its own percentiles, made symmetric
    int decimals = 0;          // whole samples in tenths, hundredths, ...
    bool by_value = true;      // real grids by their values (tavrel-batch's)
    LegendStyle legend = LegendStyle::kClassic;
    bool shaded = false;
  } kCases[] = {
      {"integer, a given range", kWhole, 0, false, false},
      {"integer, its own range", kWhole},
      {"integer, its own percentiles, by bands", kWhole, 0, true, true, true},
      {"integer, its own range in hundredths, short", kWhole, 420 * 2 * 200 + 1, false, true, false,
       2},
      {"real by its values, its own", kReal},
      {"real by its values, by bands, shaded", kReal, 0, true, true, false, 0, true,
       LegendStyle::kClassic, true},
      {"real rounded, as the window paints it, colour bar", kReal, 0, false, true, false, 0, false,
       LegendStyle::kBar},
      {"ascii real by its values, own percentiles", kAscii, 0, false, true, true},
      {"ascii real by bands, a given range", kAscii, 0, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.File("g.img"), GridBytes(c.format, c.cut));
    SetBandedGridCellsForTesting(c.by_bands ? 10'000 : 0);
    const GridDescription grid = Described(c.format);
    RenderSettings settings;
    settings.by_value = c.by_value;
    settings.decimals = c.decimals;
    settings.legend = c.legend;
    settings.title = "Depth ({units})";
    if (c.shaded) settings.shade = ShadeOptions{};
    if (!c.own) {
      settings.range = ValueRange{-10, 200};
      settings.values = RealRange{-10, 200};
    }
    if (c.percentiles) settings.own_rule = {Percentiles{5'000'000, 95'000'000}, true};
    const GridResult done = ConvertGrid(dir.path(), dir.path(), "g.img", grid, settings,
                                        OutputSettings{}, [] { return false; });
    ASSERT_TRUE(done.converted) << done.message;
    const std::optional<GridResult> current =
        OutputsAreCurrent(dir.path(), dir.path(), "g.img", grid, settings, OutputSettings{});
    ASSERT_TRUE(current);
    EXPECT_EQ(current->outputs, done.outputs);
    EXPECT_EQ(current->range, done.range);
    EXPECT_EQ(current->scale, done.scale);
    RenderSettings other = settings;
    other.ramp = TableRamp{FindNamedRamp("viridis"), false};
    EXPECT_FALSE(OutputsAreCurrent(dir.path(), dir.path(), "g.img", grid, other, OutputSettings{}));
  }
}

// A grid a conversion now would not convert, over the files a conversion wrote when it could:
// not current, and the conversion fails too.
TEST_F(SkipDoneTest, AGridAConversionWouldNotConvertIsNotCurrent) {
  const struct {
    const char* name;
    GridDescription now;  // as its header describes it now
    RenderSettings settings;
  } kCases[] = {
      {"its description refuses it", Described(kWhole, "the data type rgb24 is not converted"), {}},
      {"its header describes far more than its file holds",
       Described({4200, 3000, SampleType::kInt16, ByteOrder::kLittleEndian, -9999,
                  SampleStorage::kBinary}),
       {}},
      {"an ascii grid whose file has no room for its numbers",
       Described({4200, 3000, SampleType::kFloat32, ByteOrder::kLittleEndian, -9999,
                  SampleStorage::kAscii}),
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const GridFormat& format = c.now.format.storage == SampleStorage::kAscii ? kAscii : kWhole;
    WriteFileBytes(dir.File("g.img"), GridBytes(format));
    RenderSettings settings = c.settings;
    settings.range = ValueRange{-10, 200};  // files that do not depend on the samples
    settings.values = RealRange{-10, 200};
    // Without a map extent: no world file tells the grid's sizes apart.
    GridDescription before = Described(format);
    before.extent.reset();
    GridDescription now = c.now;
    now.extent.reset();
    const auto no_stop = [] { return false; };
    ASSERT_TRUE(
        ConvertGrid(dir.path(), dir.path(), "g.img", before, settings, OutputSettings{}, no_stop)
            .converted);
    EXPECT_FALSE(
        OutputsAreCurrent(dir.path(), dir.path(), "g.img", now, settings, OutputSettings{}));
    EXPECT_FALSE(
        ConvertGrid(dir.path(), dir.path(), "g.img", now, settings, OutputSettings{}, no_stop)
            .converted);
  }
}

}  // namespace
}  // namespace tavrel
