// RenderGridFile on a sample grid against libpng's bare encode of the finished image, in one
// run; the peak memory of one conversion above the process's baseline, for the grid's own
// range and for a very wide one; painting through each kind of ramp; and what staged outputs
// cost against outputs written in place.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bare_encode.h"
#include "platform/locked_file.h"
#include "platform/output_set.h"
#include "png/png_binding.h"
#include "proc_status.h"
#include "render/color_file.h"
#include "outputs/grid_outputs.h"
#include "render/grid_renderer.h"
#include "render/named_ramps.h"
#include "sample_grid.h"
#include "steps/window_conversion.h"

namespace tavrel::bench {
namespace {

const ColorPair kColors = {255, 0, 0, 0, 128, 0};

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
    RenderGridFile(s.grid, AutoRangeValue, -AutoRangeValue, kColors);
    state.counters["peak_MB_above_baseline"] = (StatusKb("VmHWM:") - baseline) / 1024.0;
  }
  FreePngLibrary();
}
BENCHMARK(BM_PeakMemoryOfOneConversion)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same for a range of -2e7 to 2e7: its colour table file has 40 million lines (840 MB),
// and memory must not grow with it.
void BM_PeakMemoryOfAWideRangeConversion(benchmark::State& state) {
  LoadPngLibrary(kPngLibraryName);
  const Sample& s = SampleGrid();
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long baseline = StatusKb("VmRSS:");
    RenderGridFile(s.grid, -20'000'000, 20'000'000, kColors);
    state.counters["peak_MB_above_baseline"] = (StatusKb("VmHWM:") - baseline) / 1024.0;
  }
  std::filesystem::remove(s.grid + ".colors");
  FreePngLibrary();
}
BENCHMARK(BM_PeakMemoryOfAWideRangeConversion)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BareLibpngEncodeOfFinishedImage(benchmark::State& state) {
  LoadPngLibrary(kPngLibraryName);
  const Sample& s = SampleGrid();
  RenderGridFile(s.grid, AutoRangeValue, -AutoRangeValue, kColors);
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
    if (!RenderGridFile(s.grid, AutoRangeValue, -AutoRangeValue, kColors)) {
      state.SkipWithError("render");
    }
  }
  FreePngLibrary();
}
BENCHMARK(BM_RenderGridFile)->Unit(benchmark::kMillisecond)->MinTime(3);

// Painting alone (table, cells, legend; nothing written) through each kind of ramp, against the
// window's two colours (variant 0): 1 viridis, 2 a gdaldem colour file, 3 the same in nearest
// mode, 4 the two colours with transparent no data.
void BM_PaintThroughRamp(benchmark::State& state) {
  const Sample& s = SampleGrid();
  const LockedFile file = LockedFile::Open(s.grid);
  const GridData grid = GridData::Read(file, kStandardGrid);
  const auto colors = std::make_shared<const ColorFile>(ColorFile::Parse(
      "nv white\n0% 0 0 128\n10% 0 128 255\n25% 34 139 34\n60% 139 90 43\n85% gray\n100% white\n",
      "bench"));
  RenderSettings settings;
  settings.ramp = LinearRamp{kColors};
  switch (state.range(0)) {
    case 1:
      settings.ramp = TableRamp{FindNamedRamp("viridis"), false};
      break;
    case 2:
      settings.ramp = ColorFileRamp{colors, ColorFileMode::kInterpolate};
      break;
    case 3:
      settings.ramp = ColorFileRamp{colors, ColorFileMode::kNearest};
      break;
    case 4:
      settings.no_data = kTransparent;
      break;
  }
  for (auto _ : state) {
    const RenderedGrid rendered = RenderGrid(grid.view(), settings);
    benchmark::DoNotOptimize(rendered.image()->ScanLine(0));
  }
}
BENCHMARK(BM_PaintThroughRamp)
    ->ArgName("ramp")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// One grid painted and written (PNG and colour table) with each legend, against the window's
// classic legend (variant 0): 1 the colour bar right of the map, 2 no legend, 3 the colour bar
// under a log stretch. The bar's picture is wider, so it has more pixels to encode.
void BM_GridWithLegend(benchmark::State& state) {
  LoadPngLibrary(kPngLibraryName);
  const Sample& s = SampleGrid();
  const LockedFile file = LockedFile::Open(s.grid);
  const GridData grid = GridData::Read(file, kStandardGrid);
  RenderSettings settings;
  settings.ramp = TableRamp{FindNamedRamp("viridis"), false};
  settings.title = "Elevation ({units})";
  settings.legend = state.range(0) == 0   ? LegendStyle::kClassic
                    : state.range(0) == 2 ? LegendStyle::kNone
                                          : LegendStyle::kBar;
  if (state.range(0) == 3) settings.stretch = Stretch::kLog;
  for (auto _ : state) {
    RenderedGrid rendered = RenderGrid(grid.view(), settings, std::nullopt, "m");
    benchmark::DoNotOptimize(WriteGridOutputs(s.grid, rendered, OutputSettings{}).written);
  }
  FreePngLibrary();
}
BENCHMARK(BM_GridWithLegend)
    ->ArgName("legend")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// What writing a grid's two outputs under temporary names and renaming them costs against
// writing them in place: the same bytes (a finished PNG and its colour table) either way.
struct OutputBytes {
  std::string png;
  std::string colors;
};

const OutputBytes& FinishedOutputs() {
  static const OutputBytes bytes = [] {
    LoadPngLibrary(kPngLibraryName);
    const Sample& s = SampleGrid();
    RenderGridFile(s.grid, AutoRangeValue, -AutoRangeValue, kColors);
    FreePngLibrary();
    const auto read = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    return OutputBytes{read(s.grid + ".png"), read(s.grid + ".colors")};
  }();
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  ::close(fd);
}

void BM_OutputsWrittenInPlace(benchmark::State& state) {
  const OutputBytes& bytes = FinishedOutputs();
  const std::string stem = SampleGrid().folder + "/in_place.img";
  for (auto _ : state) {
    WriteBytes(stem + ".colors", bytes.colors, O_TRUNC);
    WriteBytes(stem + ".png", bytes.png, O_TRUNC);
  }
}
BENCHMARK(BM_OutputsWrittenInPlace)->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_OutputsStagedAndCommitted(benchmark::State& state) {
  const OutputBytes& bytes = FinishedOutputs();
  const std::string stem = SampleGrid().folder + "/staged.img";
  for (auto _ : state) {
    OutputSet outputs;
    WriteBytes(outputs.Stage(stem + ".colors"), bytes.colors, O_EXCL | O_NOFOLLOW);
    WriteBytes(outputs.Stage(stem + ".png"), bytes.png, O_EXCL | O_NOFOLLOW);
    outputs.Commit();
  }
}
BENCHMARK(BM_OutputsStagedAndCommitted)->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace
}  // namespace tavrel::bench
