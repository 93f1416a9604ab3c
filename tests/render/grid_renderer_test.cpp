#include "render/grid_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "banded_rows.h"
#include "render/grid_stream.h"
#include "render/named_ramps.h"
#include "testing/made_grid.h"

namespace tavrel {
namespace {

TEST(RenderGrid, PaintsEveryKindOfGridCellByCell) {
  const struct {
    const char* name;
    int width, height;
    SampleType type;
    ByteOrder order;
    std::optional<double> no_data;
  } kKinds[] = {
      {"integer, big-endian, odd size", 301, 217, SampleType::kInt16, ByteOrder::kBigEndian, -9999},
      {"integer, little-endian", 299, 203, SampleType::kInt16, ByteOrder::kLittleEndian, -9999},
      {"integer without no data", 299, 203, SampleType::kInt16, ByteOrder::kLittleEndian, {}},
      {"byte", 260, 300, SampleType::kUInt8, ByteOrder::kLittleEndian, 255},
      {"real, big-endian", 333, 250, SampleType::kFloat32, ByteOrder::kBigEndian, -1},
      {"real without no data", 280, 200, SampleType::kFloat32, ByteOrder::kLittleEndian, {}},
  };
  const ColorPair colors = {10, 200, 30, 250, 20, 100};
  for (const auto& k : kKinds) {
    SCOPED_TRACE(k.name);
    const GridFormat format{k.width, k.height, k.type, k.order, k.no_data, SampleStorage::kBinary};
    // Values across and beyond the range 20..220, with ties, NaN and the flag among them.
    std::vector<double> values(format.sample_count());
    std::string bytes;
    for (std::size_t i = 0; i < values.size(); ++i) {
      double v = double((i * 7919) % 260);
      if (k.type == SampleType::kFloat32) v = v - 10 + ((i % 4) * 0.25 + (i % 3 == 0 ? 0.5 : 0));
      if (k.type == SampleType::kFloat32 && i % 97 == 0) v = std::nan("");
      if (k.no_data && i % 89 == 0) v = *k.no_data;
      if (k.type == SampleType::kUInt8 && !std::isnan(v)) v = std::min(v, 255.0);
      values[i] = v;
      std::uint32_t raw = k.type == SampleType::kUInt8   ? std::uint32_t(v)
                          : k.type == SampleType::kInt16 ? std::uint16_t(std::int16_t(v))
                                                         : std::bit_cast<std::uint32_t>(float(v));
      const std::size_t size = format.sample_bytes();
      for (std::size_t b = 0; b < size; ++b) {
        const std::size_t shift = k.order == ByteOrder::kLittleEndian ? b : size - 1 - b;
        bytes += static_cast<char>((raw >> (8 * shift)) & 0xFF);
      }
    }
    const GridView grid(format, reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    RenderSettings settings;
    settings.range = ValueRange{20, 220};
    settings.ramp = LinearRamp{colors};
    RenderedGrid rendered = RenderGrid(grid, settings);
    const ColorTable table = MakeColorRamp(20, 220, colors);
    const int legend_top = k.height - 25 - 100 - 15;
    for (int y = 0; y < k.height; ++y) {
      for (int x = 0; x < k.width; ++x) {
        if (x < 200 && y >= legend_top) continue;
        const double v = values[std::size_t(y) * k.width + x];
        ColorValue want = kWhite;
        if (!std::isnan(v) && !(k.no_data && v == *k.no_data)) {
          const double f = std::floor(v);
          double r = f;
          if (v - f > 0.5 || (v - f == 0.5 && std::fmod(f, 2) != 0)) r = f + 1;
          want = table.Entry(static_cast<std::int32_t>(std::clamp(r - 20, 0.0, 199.0)));
        }
        ASSERT_EQ(rendered.image()->PixelAt(x, y), want) << x << "," << y;
      }
    }
  }
}

// A source of its own, read a few rows a band, painted by bands: the rows the same grid held
// whole gives, whatever the legend, its title, shading, or a source shorter than its grid.
TEST(RenderRows, AGridOfAnySourceIsPaintedAsTheSameGridHeldWhole) {
  const struct {
    const char* name;
    LegendStyle legend;
    bool titled;
    bool shaded;
    int rows;  // of the grid's 300 the source holds
  } kCases[] = {
      {"classic legend across many bands", LegendStyle::kClassic, false, false, 300},
      {"a title, shaded, short", LegendStyle::kClassic, true, true, 260},
      {"colour bar", LegendStyle::kBar, true, false, 300},
      {"no legend, shaded", LegendStyle::kNone, false, true, 300},
  };
  const GridFormat format{
      500, 300, SampleType::kInt16, ByteOrder::kBigEndian, -9999, SampleStorage::kBinary};
  const auto sample = [](int x, int y) {
    return std::int16_t((x * 7 + y * 3) % 101 == 0 ? -9999 : (x * 3 + y * 5) % 400 - 50);
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RenderSettings settings;
    settings.ramp = TableRamp{FindNamedRamp("viridis"), false};
    settings.legend = c.legend;
    if (c.titled) settings.title = "Depth in {units}";
    if (c.shaded) settings.shade = ShadeOptions{};
    const auto made = std::make_shared<testing::MadeGrid>(format, sample, c.rows, 7);
    const GridData held = made->ReadWhole();
    const RenderedGrid whole = RenderGrid(held.view(), settings, std::nullopt, "m");
    const RenderedGrid banded = RenderRows(made, settings, std::nullopt, "m");
    ASSERT_NE(whole.image(), nullptr);
    EXPECT_TRUE(banded.picture->banded());
    EXPECT_EQ(banded.own, whole.own);
    testing::ExpectRowsOf(banded, *whole.image());
  }
}

}  // namespace
}  // namespace tavrel
