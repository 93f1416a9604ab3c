// Painting real samples against painting 16-bit ones, per cell, in one run: the same standard
// grid's values as whole numbers 0..999 and as reals 0.000..0.999 (three decimals), through
// tables of the same length. The counter `real_over_integer` is the ratio of the two times, each
// the painting thread's own processor time: on a shared machine the wall clock also counts the
// time other programs hold the processor.
#include <benchmark/benchmark.h>
#include <time.h>

#include <bit>
#include <cstring>
#include <vector>

#include "render/grid_painter.h"
#include "render/grid_renderer.h"
#include "render/named_ramps.h"

namespace tavrel::bench {
namespace {

struct Grids {
  std::vector<std::byte> whole;
  std::vector<std::byte> real;
};

const Grids& MakeGrids() {
  static const Grids grids = [] {
    Grids g;
    const std::size_t cells = kStandardGrid.sample_count();
    g.whole.resize(cells * 2);
    g.real.resize(cells * 4);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < cells; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const std::int16_t value = i % 97 == 0 ? NoDataValue : std::int16_t((seed >> 8) % 1000);
      std::memcpy(&g.whole[i * 2], &value, 2);
      const float real = value == NoDataValue ? -9999.0f : (float(value) + 0.5f) / 1000.0f;
      std::memcpy(&g.real[i * 4], &real, 4);
    }
    return g;
  }();
  return grids;
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double PaintSeconds(const GridView& view, const ColorTable& table, Bitmap& image) {
  const double start = ThreadSeconds();
  PaintRows(view, table, 0, view.format().height, image);
  benchmark::DoNotOptimize(image.ScanLine(0));
  return ThreadSeconds() - start;
}

void BM_RealPaintingAgainstInteger(benchmark::State& state) {
  const Grids& grids = MakeGrids();
  const RampSpec ramp = TableRamp{FindNamedRamp("viridis"), false};
  GridFormat whole_format = kStandardGrid;
  GridFormat real_format = kStandardGrid;
  real_format.sample_type = SampleType::kFloat32;
  const GridView whole(whole_format, grids.whole.data(), grids.whole.size());
  const GridView real(real_format, grids.real.data(), grids.real.size(), {ValueScale{3, 0}});
  const ColorTable whole_table({0, 1000}, ramp, GridHeight, {0, 999});
  const ColorTable real_table({0, 1000}, ramp, GridHeight, {0, 999}, Stretch::kLinear,
                              ValueScale{3});
  Bitmap image(GridWidth, GridHeight);
  double whole_seconds = 0;
  double real_seconds = 0;
  for (auto _ : state) {
    whole_seconds += PaintSeconds(whole, whole_table, image);
    real_seconds += PaintSeconds(real, real_table, image);
  }
  const double cells = double(kStandardGrid.sample_count()) * double(state.iterations());
  state.counters["integer_ns_per_cell"] = whole_seconds / cells * 1e9;
  state.counters["real_ns_per_cell"] = real_seconds / cells * 1e9;
  state.counters["real_over_integer"] = real_seconds / whole_seconds;
}
BENCHMARK(BM_RealPaintingAgainstInteger)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrel::bench
