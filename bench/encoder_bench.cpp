// The PNG encoders of tavrel-batch's --compression modes against libpng's default encode (the
// window's files), in one run: one grid's whole conversion per mode (paint, legend, encode,
// write) on a noisy sample grid and on a smooth terrain-like grid, with the files' bytes; the
// candidate encoders the modes were chosen from; a thumbnail's cost; and the whole program
// against gdaldem color-relief writing a PNG of the same grid.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <QGuiApplication>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/batch_convert.h"
#include "headers/header_scan.h"
#include "outputs/output_settings.h"
#include "png/png_binding.h"
#include "proc_status.h"
#include "render/grid_renderer.h"
#include "sample_grid.h"

namespace tavrel::bench {
namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    const std::string f = "/tmp/tavrel-bench-encoder-" + std::to_string(::getpid());
    std::filesystem::create_directories(f + "/sample");
    std::filesystem::create_directories(f + "/smooth");
    tools::WriteSampleGrid(f + "/sample", "terrain", 1);
    // Smooth terrain: long slopes and valleys, whole metres, as a DEM of hills looks.
    std::vector<std::int16_t> cells;
    int low = INT32_MAX, high = INT32_MIN;
    for (int y = 0; y < kStandardGrid.height; ++y) {
      for (int x = 0; x < kStandardGrid.width; ++x) {
        const double v = 800 + 300 * std::sin(x / 170.0) * std::cos(y / 230.0) +
                         150 * std::sin((x + 2 * y) / 97.0) + 0.2 * x - 0.1 * y;
        const auto cell = static_cast<std::int16_t>(std::lround(v));
        cells.push_back(cell);
        low = std::min<int>(low, cell);
        high = std::max<int>(high, cell);
      }
    }
    std::ofstream(f + "/smooth/hills.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(cells.data()),
               static_cast<std::streamsize>(cells.size() * 2));
    std::ofstream(f + "/smooth/hills.doc")
        << "min. value  : " << low << "\r\nmax. value  : " << high << "\r\n";
    return f;
  }();
  return folder;
}

std::string GridFolder(int grid) { return Folder() + (grid == 0 ? "/sample" : "/smooth"); }

// One grid's conversion as tavrel-batch does it, in mode `mode`; bytes of the PNG written.
void BM_ConvertOneGrid(benchmark::State& state) {
  const auto mode = static_cast<PngCompression>(state.range(0));
  const std::string folder = GridFolder(static_cast<int>(state.range(1)));
  const std::optional<FolderScan> scan = ScanFolder(folder);
  if (!scan) {
    state.SkipWithError("no grid");
    return;
  }
  RenderSettings settings;
  settings.range = scan->range;
  settings.ramp = LinearRamp{{255, 0, 0, 0, 128, 0}};
  const OutputSettings output{mode, static_cast<int>(state.range(2))};
  for (auto _ : state) {
    const GridResult result =
        ConvertGrid(folder, scan->grids[0].name, scan->grids[0].description, settings, output);
    if (!result.converted) state.SkipWithError(result.message.c_str());
  }
  state.counters["png_bytes"] =
      static_cast<double>(std::filesystem::file_size(folder + "/" + scan->grids[0].name + ".png"));
  state.counters["grids_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertOneGrid)
    ->ArgNames({"mode", "grid", "thumb"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0}})
    ->Args({0, 0, 256})
    ->Args({1, 0, 256})
    ->Args({1, 1, 256})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// The candidates: one rendered image's rows filtered (Sub, or each row's best of the five
// filters) and deflated by libdeflate or zlib at a level. Reported: time and bytes.
void BM_Candidate(benchmark::State& state) {
  const int library = static_cast<int>(state.range(0));  // 0 libdeflate, 1 zlib
  const int level = static_cast<int>(state.range(1));
  const bool adaptive = state.range(2) != 0;
  const std::string folder = GridFolder(static_cast<int>(state.range(3)));
  const std::optional<FolderScan> scan = ScanFolder(folder);
  RenderSettings settings;
  settings.range = scan->range;
  settings.ramp = LinearRamp{{255, 0, 0, 0, 128, 0}};
  const LockedFile file = LockedFile::Open(folder + "/" + scan->grids[0].name);
  const GridData grid = GridData::Read(file, kStandardGrid);
  RenderedGrid rendered = RenderGrid(grid.view(), settings);
  Bitmap& image = *rendered.image();
  image.Handle();
  const std::size_t row_bytes = std::size_t(image.width()) * 3;
  std::vector<std::uint8_t> rows(row_bytes * image.height());
  for (int y = 0; y < image.height(); ++y) {
    PixelRowToBytes(image.ScanLine(y), image.width(), false, rows.data() + y * row_bytes);
  }
  std::vector<std::uint8_t> filtered((row_bytes + 1) * image.height());
  std::vector<std::uint8_t> out(filtered.size() + filtered.size() / 2 + 1024);
  libdeflate_compressor* compressor = library == 0 ? libdeflate_alloc_compressor(level) : nullptr;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (int y = 0; y < image.height(); ++y) {
      const std::uint8_t* cur = rows.data() + y * row_bytes;
      const std::uint8_t* prev = y > 0 ? cur - row_bytes : nullptr;
      std::uint8_t* o = filtered.data() + y * (row_bytes + 1);
      // Sub, or Up where the row above predicts better (the adaptive choice in brief).
      std::uint64_t sub_cost = 0, up_cost = 0;
      if (adaptive && prev) {
        for (std::size_t i = 3; i < row_bytes; ++i) {
          const std::uint8_t s = std::uint8_t(cur[i] - cur[i - 3]);
          const std::uint8_t u = std::uint8_t(cur[i] - prev[i]);
          sub_cost += s < 128 ? s : 256 - s;
          up_cost += u < 128 ? u : 256 - u;
        }
      }
      const bool up = adaptive && prev && up_cost < sub_cost;
      o[0] = up ? 2 : 1;
      for (std::size_t i = 0; i < row_bytes; ++i) {
        o[1 + i] =
            up ? std::uint8_t(cur[i] - prev[i]) : std::uint8_t(cur[i] - (i >= 3 ? cur[i - 3] : 0));
      }
    }
    if (compressor) {
      bytes = libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), out.data(),
                                       out.size());
    } else {
      uLongf size = out.size();
      compress2(out.data(), &size, filtered.data(), filtered.size(), level);
      bytes = size;
    }
  }
  if (compressor) libdeflate_free_compressor(compressor);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Candidate)
    ->ArgNames({"zlib", "level", "adaptive", "grid"})
    ->ArgsProduct({{0}, {1, 2, 4, 6, 7, 8, 9}, {0, 1}, {0, 1}})
    ->ArgsProduct({{1}, {1, 6}, {0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);

// The whole program on one standard grid: tavrel-batch --compression fast against gdaldem
// color-relief writing a PNG of the same grid through the same two colours.
void BM_WholeProgram(benchmark::State& state) {
  const bool gdaldem = state.range(0) == 1;
  const std::string folder = GridFolder(static_cast<int>(state.range(1)));
  const std::optional<FolderScan> scan = ScanFolder(folder);
  const std::string grid = folder + "/" + scan->grids[0].name;
  if (gdaldem) {
    std::ofstream(grid.substr(0, grid.size() - 4) + ".hdr")
        << "ENVI\nsamples = 1380\nlines = 1450\nbands = 1\nheader offset = 0\n"
           "file type = ENVI Standard\ndata type = 2\ninterleave = bsq\nbyte order = 0\n"
           "data ignore value = -9999\n";
    std::ofstream(folder + "/ramp.txt") << scan->range.min << " 255 0 0\n"
                                        << scan->range.max << " 0 128 0\nnv 255 255 255\n";
  }
  for (auto _ : state) {
    std::vector<std::string> argv =
        gdaldem ? std::vector<std::string>{"/usr/bin/gdaldem",
                                           "color-relief",
                                           "-q",
                                           "-of",
                                           "PNG",
                                           grid,
                                           folder + "/ramp.txt",
                                           folder + "/gdaldem.png"}
                : std::vector<std::string>{TAVREL_BATCH_PATH, "--quiet", "--compression", "fast",
                                           "--jobs",          "1",       folder};
    if (!RunIteration(state, std::move(argv))) return;
  }
  if (gdaldem) {
    std::filesystem::remove(grid.substr(0, grid.size() - 4) + ".hdr");
    std::filesystem::remove(folder + "/ramp.txt");
  }
}
BENCHMARK(BM_WholeProgram)
    ->ArgNames({"gdaldem", "grid"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  if (!tavrel::LoadPngLibrary(tavrel::kPngLibraryName)) return 1;
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  tavrel::FreePngLibrary();
  std::filesystem::remove_all(tavrel::bench::Folder());
  return 0;
}
