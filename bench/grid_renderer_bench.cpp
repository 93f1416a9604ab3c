// RenderGridFile on a sample grid against libpng's bare encode of the finished image, in one
// run; and the peak memory of one conversion above the process's baseline.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bare_encode.h"
#include "png/png_binding.h"
#include "proc_status.h"
#include "render/grid_renderer.h"
#include "sample_grid.h"

namespace tavrel::bench {
namespace {

const ColorPair kColours = {255, 0, 0, 0, 128, 0};

struct Sample {
  std::string folder;
  std::string grid;
};

const Sample& SampleGrid() {
  static const Sample sample = [] {
    Sample s;
    s.folder = "/tmp/tavrel-bench-render-" + std::to_string(::getpid());
    std::filesystem::create_directories(s.folder);
    tools::WriteSampleGrid(s.folder, "terrain", 1);
    s.grid = s.folder + "/terrain.img";
    return s;
  }();
  return sample;
}

// Runs first, in a fresh process: the peak of one conversion above what the process held
// before it, with nothing left in the allocator from earlier conversions.
void BM_PeakMemoryOfOneConversion(benchmark::State& state) {
  LoadPngLibrary(kPngLibraryName);
  const Sample& s = SampleGrid();
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long baseline = StatusKb("VmRSS:");
    RenderGridFile(s.grid, AutoRangeValue, -AutoRangeValue, kColours);
    state.counters["peak_MB_above_baseline"] = (StatusKb("VmHWM:") - baseline) / 1024.0;
  }
  FreePngLibrary();
}
BENCHMARK(BM_PeakMemoryOfOneConversion)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BareLibpngEncodeOfFinishedImage(benchmark::State& state) {
  LoadPngLibrary(kPngLibraryName);
  const Sample& s = SampleGrid();
  RenderGridFile(s.grid, AutoRangeValue, -AutoRangeValue, kColours);
  FreePngLibrary();
  const QImage finished(QString::fromStdString(s.grid + ".png"));
  Bitmap bitmap(finished.width(), finished.height());
  for (int y = 0; y < finished.height(); ++y) {
    for (int x = 0; x < finished.width(); ++x) bitmap.ScanLine(y)[x] = finished.pixel(x, y);
  }
  const auto rgb = RgbRows(bitmap);
  const std::string out = s.folder + "/bare.png";
  for (auto _ : state) {
    if (!BareEncode(out, rgb, bitmap.width(), bitmap.height())) state.SkipWithError("encode");
  }
}
BENCHMARK(BM_BareLibpngEncodeOfFinishedImage)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_RenderGridFile(benchmark::State& state) {
  if (!LoadPngLibrary(kPngLibraryName)) {
    state.SkipWithError("libpng not bound");
    return;
  }
  const Sample& s = SampleGrid();
  for (auto _ : state) {
    if (!RenderGridFile(s.grid, AutoRangeValue, -AutoRangeValue, kColours)) {
      state.SkipWithError("render");
    }
  }
  FreePngLibrary();
}
BENCHMARK(BM_RenderGridFile)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
}  // namespace tavrel::bench
