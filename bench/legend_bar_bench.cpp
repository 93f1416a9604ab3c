// A standard grid painted and written (PNG and colour table) with the colour bar against the
// classic legend, in one run: each iteration converts the grid once with each legend (and once
// with none, to tell the margin's share), timed by the processor time of the whole process (the
// encoder's threads included; on a shared machine the wall clock also counts other programs).
// Counters: the medians of each legend's times and `bar_over_classic`, the ratio of the bar's
// median to the classic legend's; `bar_pixels_over_map` is how many more pixels the bar's
// picture has to encode than the map alone.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "outputs/grid_outputs.h"
#include "png/png_binding.h"
#include "render/grid_renderer.h"
#include "render/named_ramps.h"
#include "sample_grid.h"

namespace tavrel::bench {
namespace {

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_BarAgainstClassic(benchmark::State& state) {
  if (!LoadPngLibrary(kPngLibraryName)) {
    state.SkipWithError("libpng not bound");
    return;
  }
  const std::string folder = "/tmp/tavrel-bench-legend-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  tools::WriteSampleGrid(folder, "terrain", 1);
  const std::string path = folder + "/terrain.img";
  const LockedFile file = LockedFile::Open(path);
  const GridData grid = GridData::Read(file, kStandardGrid);
  RenderSettings settings;
  settings.ramp = TableRamp{FindNamedRamp("viridis"), false};
  settings.title = "Elevation ({units})";
  const LegendStyle kLegends[] = {LegendStyle::kClassic, LegendStyle::kBar, LegendStyle::kNone};
  std::vector<double> seconds[3];
  double bar_pixels = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      settings.legend = kLegends[i];
      const double start = ProcessSeconds();
      RenderedGrid rendered = RenderGrid(grid.view(), settings, std::nullopt, "m");
      benchmark::DoNotOptimize(WriteGridOutputs(path, rendered, OutputSettings{}).written);
      seconds[i].push_back(ProcessSeconds() - start);
      if (i == 1) {
        bar_pixels = double(rendered.width) * rendered.height /
                     (double(rendered.map_width) * rendered.map_height);
      }
    }
  }
  const double classic = Median(seconds[0]);
  const double bar = Median(seconds[1]);
  state.counters["classic_ms"] = classic * 1e3;
  state.counters["bar_ms"] = bar * 1e3;
  state.counters["none_ms"] = Median(seconds[2]) * 1e3;
  state.counters["bar_over_classic"] = bar / classic;
  state.counters["bar_pixels_over_map"] = bar_pixels;
  std::filesystem::remove_all(folder);
  FreePngLibrary();
}
BENCHMARK(BM_BarAgainstClassic)->Unit(benchmark::kMillisecond)->MinTime(5);

}  // namespace
}  // namespace tavrel::bench
