// The PNG encoders of tavrel-batch's --compression modes against libpng's default encode (the
// window's files), in one run: one grid's whole conversion per mode (paint, legend, encode,
// write) on seven kinds of picture (a noisy sample grid, smooth terrain-like hills, a real
// elevation model, a class map of six values in blocks, the real model as low land of a few
// dozen colours, the real model resampled by nearest cell, a gradient across, which the small
// mode writes in libpng's way), with each file's bytes as a ratio to
// the default mode's file of the same grid; the fast encoder against the one it replaced
// (every row Sub-filtered, no palette) on the same painted pictures; the candidate encoders the
// modes were chosen from; the default mode's writer against libpng choosing filters alone; a
// thumbnail's cost; and the whole program against gdaldem
// color-relief writing a PNG of the same grid.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bare_encode.h"
#include "batch/batch_convert.h"
#include "draw/painter.h"
#include "encoder_corpus.h"
#include "grid/header_scan.h"
#include "outputs/output_settings.h"
#include "png/deflate_png.h"
#include "png/png_binding.h"
#include "png/png_writer.h"
#include "proc_status.h"
#include "render/grid_renderer.h"
#include "sample_grid.h"

namespace tavrel::bench {
namespace {

// The kinds of picture, by the bench's `grid` argument.
constexpr const char* kKinds[] = {"sample",  "smooth",  "real",    "classes",
                                  "lowland", "nearest", "gradient"};

void WriteGrid(const std::string& folder, const std::string& name,
               const std::vector<std::int16_t>& cells) {
  const auto [low, high] = std::minmax_element(cells.begin(), cells.end());
  std::ofstream(folder + "/" + name + ".img", std::ios::binary)
      .write(reinterpret_cast<const char*>(cells.data()),
             static_cast<std::streamsize>(cells.size() * 2));
  std::ofstream(folder + "/" + name + ".doc")
      << "min. value  : " << *low << "\r\nmax. value  : " << *high << "\r\n";
}

const std::string& Folder() {
  static const std::string folder = [] {
    const std::string f = "/tmp/tavrel-bench-encoder-" + std::to_string(::getpid());
    for (const char* kind : kKinds) std::filesystem::create_directories(f + "/" + kind);
    tools::WriteSampleGrid(f + "/sample", "terrain", 1);
    const auto size = static_cast<std::size_t>(kStandardGrid.width) * kStandardGrid.height;
    // Smooth terrain: long slopes and valleys, whole metres, as a DEM of hills looks.
    std::vector<std::int16_t> hills;
    hills.reserve(size);
    for (int y = 0; y < kStandardGrid.height; ++y) {
      for (int x = 0; x < kStandardGrid.width; ++x) {
        const double v = 800 + 300 * std::sin(x / 170.0) * std::cos(y / 230.0) +
                         150 * std::sin((x + 2 * y) / 97.0) + 0.2 * x - 0.1 * y;
        hills.push_back(static_cast<std::int16_t>(std::lround(v)));
      }
    }
    WriteGrid(f + "/smooth", "hills", hills);
    // A class map: six values in blocks of uneven sizes, as a land-cover grid looks.
    std::vector<std::int16_t> classes;
    classes.reserve(size);
    for (int y = 0; y < kStandardGrid.height; ++y) {
      for (int x = 0; x < kStandardGrid.width; ++x) {
        const unsigned block = static_cast<unsigned>((x + y / 3) / 53 * 7919 + y / 41 * 104729);
        classes.push_back(static_cast<std::int16_t>(1 + (block * 2654435761u >> 16) % 6));
      }
    }
    WriteGrid(f + "/classes", "landcover", classes);
    // A real elevation model resampled to the standard size.
    const std::string real = std::string("/usr/bin/python3 ") + TAVREL_SOURCE_DIR +
                             "/tools/real_terrain.py " + f + "/real jacksboro --size " +
                             std::to_string(kStandardGrid.width) + " " +
                             std::to_string(kStandardGrid.height);
    if (std::system(real.c_str()) != 0) std::fprintf(stderr, "no real terrain: %s\n", real.c_str());
    // The same model as low land: its 840 m of relief brought down to 42, so that the picture
    // holds a few dozen colours in wide smooth areas.
    std::vector<std::int16_t> low(size);
    std::ifstream(f + "/real/jacksboro.img", std::ios::binary)
        .read(reinterpret_cast<char*>(low.data()), static_cast<std::streamsize>(size * 2));
    for (std::int16_t& v : low) v = static_cast<std::int16_t>((v - 236) / 20);
    WriteGrid(f + "/lowland", "lowland", low);
    // The same model resampled by nearest cell: every third cell of it repeated in threes down
    // and across, as a coarser model brought to the standard size looks.
    std::vector<std::int16_t> nearest(size);
    const std::size_t width = static_cast<std::size_t>(kStandardGrid.width);
    const std::size_t height = static_cast<std::size_t>(kStandardGrid.height);
    const std::size_t coarse_width = (width + 2) / 3;
    const std::size_t coarse_height = (height + 2) / 3;
    std::vector<std::int16_t> model(size);
    std::ifstream(f + "/real/jacksboro.img", std::ios::binary)
        .read(reinterpret_cast<char*>(model.data()), static_cast<std::streamsize>(size * 2));
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t from_y = 3 * (y * coarse_height / height);
        const std::size_t from_x = 3 * (x * coarse_width / width);
        nearest[y * width + x] = model[from_y * width + from_x];
      }
    }
    WriteGrid(f + "/nearest", "nearest", nearest);
    // A gradient across, a value a column: a colour a column through the two colours.
    std::vector<std::int16_t> gradient(size);
    for (std::size_t i = 0; i < size; ++i) gradient[i] = static_cast<std::int16_t>(i % width);
    WriteGrid(f + "/gradient", "gradient", gradient);
    return f;
  }();
  return folder;
}

std::string GridFolder(int grid) { return Folder() + "/" + kKinds[grid]; }

RenderSettings SettingsFor(const FolderScan& scan) {
  RenderSettings settings;
  settings.range = scan.range;
  settings.ramp = LinearRamp{{255, 0, 0, 0, 128, 0}};
  return settings;
}

// One grid's conversion as tavrel-batch does it; bytes of the PNG written.
std::uintmax_t ConvertOnce(const std::string& folder, const FolderScan& scan,
                           const OutputSettings& output, std::string& error) {
  const GridResult result = ConvertGrid(folder, folder, scan.grids[0].name,
                                        scan.grids[0].description, SettingsFor(scan), output);
  if (!result.converted) error = result.message;
  return std::filesystem::file_size(folder + "/" + scan.grids[0].name + ".png");
}

// The default mode's bytes for a kind of picture, measured once in this run.
double DefaultBytes(int grid) {
  static std::map<int, double> bytes;
  if (!bytes.count(grid)) {
    const std::string folder = GridFolder(grid);
    std::string error;
    bytes[grid] = static_cast<double>(ConvertOnce(
        folder, *ScanFolder(folder), OutputSettings{PngCompression::kDefault, 0}, error));
  }
  return bytes[grid];
}

// One grid's conversion as tavrel-batch does it, in mode `mode`; bytes of the PNG written, and
// as a ratio to the default mode's.
void BM_ConvertOneGrid(benchmark::State& state) {
  const auto mode = static_cast<PngCompression>(state.range(0));
  const int grid = static_cast<int>(state.range(1));
  const std::string folder = GridFolder(grid);
  const std::optional<FolderScan> scan = ScanFolder(folder);
  if (!scan || scan->grids.empty()) {
    state.SkipWithError("no grid");
    return;
  }
  const double default_bytes = DefaultBytes(grid);
  const OutputSettings output{mode, static_cast<int>(state.range(2))};
  std::uintmax_t bytes = 0;
  std::string error;
  for (auto _ : state) bytes = ConvertOnce(folder, *scan, output, error);
  if (!error.empty()) state.SkipWithError(error.c_str());
  state.SetLabel(kKinds[grid]);
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.counters["vs_default"] = static_cast<double>(bytes) / default_bytes;
  state.counters["grids_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertOneGrid)
    ->ArgNames({"mode", "grid", "thumb"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4, 5, 6}, {0}})
    ->Args({0, 0, 256})
    ->Args({1, 0, 256})
    ->Args({1, 1, 256})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// A painted grid's rows, top-down, red, green, blue.
struct Painted {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};
Painted Paint(int grid) {
  const std::string folder = GridFolder(grid);
  const std::optional<FolderScan> scan = ScanFolder(folder);
  const LockedFile file = LockedFile::Open(folder + "/" + scan->grids[0].name);
  const GridData data = GridData::Read(file, kStandardGrid);
  RenderedGrid rendered = RenderGrid(data.view(), SettingsFor(*scan));
  Bitmap& image = *rendered.image();
  image.Handle();
  Painted painted{image.width(), image.height(), {}};
  const std::size_t row_bytes = std::size_t(image.width()) * 3;
  painted.rgb.resize(row_bytes * image.height());
  for (int y = 0; y < image.height(); ++y) {
    PixelRowToBytes(image.ScanLine(y), image.width(), false, painted.rgb.data() + y * row_bytes);
  }
  return painted;
}

// The fast encoder before filters were chosen by content: every row Sub-filtered, deflated
// whole by libdeflate at level 2, the file written with its chunks. Returns the file's bytes.
std::size_t EncodeAllSub(const Painted& p, const std::string& path) {
  const std::size_t row_bytes = std::size_t(p.width) * 3;
  const std::size_t size = (row_bytes + 1) * p.height;
  static std::vector<std::uint8_t> filtered, out;
  filtered.resize(size);
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* cur = p.rgb.data() + y * row_bytes;
    std::uint8_t* o = filtered.data() + y * (row_bytes + 1);
    o[0] = 1;
    for (std::size_t i = 0; i < row_bytes; ++i)
      o[1 + i] = std::uint8_t(cur[i] - (i >= 3 ? cur[i - 3] : 0));
  }
  static libdeflate_compressor* compressor = libdeflate_alloc_compressor(2);
  out.resize(libdeflate_zlib_compress_bound(compressor, size));
  const std::size_t deflated =
      libdeflate_zlib_compress(compressor, filtered.data(), size, out.data(), out.size());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const auto chunk = [&](const char* type, const std::uint8_t* data, std::size_t n) {
    const std::uint8_t head[8] = {
        std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),  std::uint8_t(n),
        std::uint8_t(type[0]), std::uint8_t(type[1]), std::uint8_t(type[2]), std::uint8_t(type[3])};
    const std::uint32_t crc = libdeflate_crc32(libdeflate_crc32(0, head + 4, 4), data, n);
    const std::uint8_t tail[4] = {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16),
                                  std::uint8_t(crc >> 8), std::uint8_t(crc)};
    file.write(reinterpret_cast<const char*>(head), 8);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    file.write(reinterpret_cast<const char*>(tail), 4);
  };
  const std::uint8_t header[13] = {std::uint8_t(p.width >> 24),
                                   std::uint8_t(p.width >> 16),
                                   std::uint8_t(p.width >> 8),
                                   std::uint8_t(p.width),
                                   std::uint8_t(p.height >> 24),
                                   std::uint8_t(p.height >> 16),
                                   std::uint8_t(p.height >> 8),
                                   std::uint8_t(p.height),
                                   8,
                                   2,
                                   0,
                                   0,
                                   0};
  file.write("\x89PNG\r\n\x1a\n", 8);
  chunk("IHDR", header, 13);
  chunk("IDAT", out.data(), deflated);
  chunk("IEND", nullptr, 0);
  return deflated + 8 + 3 * 12 + 13;
}

// The default mode's writer, which chooses each row's filter for libpng, against libpng
// choosing alone (`BareEncode`), on the same painted picture: the same filters, the same
// deflate.
void BM_DefaultEncoder(benchmark::State& state) {
  const bool alone = state.range(0) != 0;
  const int grid = static_cast<int>(state.range(1));
  Painted painted = Paint(grid);
  const std::string path = Folder() + "/default-encoder.png";
  std::vector<std::uint8_t*> rows;
  for (int y = 0; y < painted.height; ++y)
    rows.push_back(painted.rgb.data() + std::size_t(y) * painted.width * 3);
  for (auto _ : state) {
    if (alone) {
      if (!BareEncode(path, painted.rgb, painted.width, painted.height)) {
        state.SkipWithError("not written");
      }
    } else {
      PngRowWriter writer(path, PngCreate::kReplace, painted.width, painted.height, "bench");
      writer.WriteImage(rows.data());
      if (!writer.Finish().written) state.SkipWithError("not written");
    }
  }
  state.SetLabel(kKinds[grid]);
}
BENCHMARK(BM_DefaultEncoder)
    ->ArgNames({"alone", "grid"})
    ->ArgsProduct({{1, 0}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// The fast encoder (content-chosen filters, a palette for few colours) against the one it
// replaced, on the same painted picture: time, and bytes as a ratio to the replaced one's.
void BM_FastEncoder(benchmark::State& state) {
  const bool replaced = state.range(0) != 0;
  const int grid = static_cast<int>(state.range(1));
  const Painted painted = Paint(grid);
  const std::string path = Folder() + "/fast-encoder.png";
  const std::size_t old_bytes = EncodeAllSub(painted, path);
  std::vector<const std::uint8_t*> rows;
  for (int y = 0; y < painted.height; ++y)
    rows.push_back(painted.rgb.data() + std::size_t(y) * painted.width * 3);
  for (auto _ : state) {
    if (replaced) {
      EncodeAllSub(painted, path);
    } else {
      std::filesystem::remove(path);
      PngEncoder encoder(path, PngCreate::kNew, painted.width, painted.height, "bench", false,
                         PngCompression::kFast);
      encoder.WriteRows(rows.data(), painted.height);
      if (!encoder.Finish().written) state.SkipWithError("not written");
    }
  }
  state.SetLabel(kKinds[grid]);
  state.counters["vs_replaced"] =
      static_cast<double>(std::filesystem::file_size(path)) / static_cast<double>(old_bytes);
}
BENCHMARK(BM_FastEncoder)
    ->ArgNames({"replaced", "grid"})
    ->ArgsProduct({{1, 0}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);

// The candidates: one rendered image's rows filtered (Sub, or each row's best of the five
// filters) and deflated by libdeflate or zlib at a level. Reported: time and bytes.
void BM_Candidate(benchmark::State& state) {
  const int library = static_cast<int>(state.range(0));  // 0 libdeflate, 1 zlib
  const int level = static_cast<int>(state.range(1));
  const bool adaptive = state.range(2) != 0;
  const std::string folder = GridFolder(static_cast<int>(state.range(3)));
  const std::optional<FolderScan> scan = ScanFolder(folder);
  const RenderSettings settings = SettingsFor(*scan);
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

// The whole program on one standard grid (the sample, the smooth hills, the real model):
// tavrel-batch --compression fast against gdaldem color-relief writing a PNG of the same grid
// through the same two colours.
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
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Start-up: tavrel-batch converting a 2 x 2 grid in fast mode, the whole process, against
// `gdalinfo --version` in the same run, one after the other. `gdalinfo_over_tavrel`: the ratio
// of their times (more is better).
void BM_StartUpAgainstGdalinfo(benchmark::State& state) {
  const std::string folder = Folder() + "/tiny";
  std::filesystem::create_directories(folder);
  const std::int16_t cells[4] = {100, 250, 400, 550};
  std::ofstream(folder + "/tiny.img", std::ios::binary)
      .write(reinterpret_cast<const char*>(cells), sizeof cells);
  std::ofstream(folder + "/tiny.doc")
      << "file format : IDRISI Raster A.1\r\ndata type   : integer\r\nfile type   : binary\r\n"
         "columns     : 2\r\nrows        : 2\r\nmin. value  : 100\r\nmax. value  : 550\r\n";
  const std::vector<std::string> tavrel = {TAVREL_BATCH_PATH, "--quiet", "--compression", "fast",
                                           "--jobs",          "1",       folder};
  const std::vector<std::string> gdalinfo = {"/usr/bin/gdalinfo", "--version"};
  double tavrel_s = 0, gdalinfo_s = 0;
  for (auto _ : state) {
    double seconds = 0, peak_mb = 0;
    if (!RunMeasured(tavrel, seconds, peak_mb)) {
      state.SkipWithError("tavrel-batch failed");
      return;
    }
    tavrel_s += seconds;
    state.SetIterationTime(seconds);
    if (!RunMeasured(gdalinfo, seconds, peak_mb)) {
      state.SkipWithError("gdalinfo failed (is gdal-bin installed?)");
      return;
    }
    gdalinfo_s += seconds;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["tavrel_ms"] = 1000 * tavrel_s / n;
  state.counters["gdalinfo_ms"] = 1000 * gdalinfo_s / n;
  state.counters["gdalinfo_over_tavrel"] = gdalinfo_s / tavrel_s;
}
BENCHMARK(BM_StartUpAgainstGdalinfo)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// The encoder's corpus (tools/encoder_corpus.h), written once in this run; its grids of the
// standard size, by the benchmarks' `kind` argument.
const std::vector<tools::CorpusEntry>& StandardCorpus() {
  static const std::vector<tools::CorpusEntry> corpus = [] {
    std::vector<tools::CorpusEntry> standard;
    for (tools::CorpusEntry& e : tools::WriteEncoderCorpus(Folder() + "/corpus", nullptr)) {
      if (e.standard) standard.push_back(std::move(e));
    }
    return standard;
  }();
  return corpus;
}

// Per grid over a folder: tavrel-batch --compression fast on one job over ten copies of a
// standard grid of each kind of the encoder's corpus (painted with the entry's options), against
// `gdaldem color-relief` writing a PNG of one of them through the default's two colours, in
// the same run; with TAVREL_BASELINE_BATCH, that build of tavrel-batch over the same folder
// too. `per_grid_over_gdaldem`: tavrel-batch's time a grid (start-up included, shared by the
// ten) over gdaldem's for its one grid, by wall time and (`cpu_`) by processor time.
void BM_FolderPerGridAgainstGdaldem(benchmark::State& state) {
  constexpr int kGrids = 10;
  const auto& corpus = StandardCorpus();
  const auto kind = static_cast<std::size_t>(state.range(0));
  if (kind >= corpus.size()) {
    state.SkipWithError("no such corpus kind (no real terrain?)");
    return;
  }
  const tools::CorpusEntry& entry = corpus[kind];
  const std::optional<FolderScan> scan = ScanFolder(entry.folder);
  if (!scan || scan->grids.empty()) {
    state.SkipWithError("no grid");
    return;
  }
  const std::string grid = entry.folder + "/" + scan->grids[0].name;
  const std::string stem = grid.substr(0, grid.size() - 4);
  const std::string folder = Folder() + "/folder-" + entry.name;
  std::filesystem::create_directories(folder);
  for (int i = 1; i <= kGrids; ++i) {
    for (const char* ext : {".img", ".doc"}) {
      std::filesystem::copy_file(stem + ext, folder + "/g" + std::to_string(i) + ext,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  const std::string gdal_folder = Folder() + "/gdal-" + entry.name;
  std::filesystem::create_directories(gdal_folder);
  std::filesystem::copy_file(grid, gdal_folder + "/grid.img",
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(gdal_folder + "/grid.hdr")
      << "ENVI\nsamples = 1380\nlines = 1450\nbands = 1\nheader offset = 0\n"
         "file type = ENVI Standard\ndata type = 2\ninterleave = bsq\nbyte order = 0\n"
         "data ignore value = -9999\n";
  std::ofstream(gdal_folder + "/ramp.txt") << scan->range.min << " 255 0 0\n"
                                           << scan->range.max << " 0 128 0\nnv 255 255 255\n";
  const auto batch = [&](const char* program) {
    std::vector<std::string> argv = {program, "--quiet", "--compression", "fast", "--jobs", "1"};
    for (const std::string& option : entry.Options()) argv.push_back(option);
    argv.push_back(folder);
    return argv;
  };
  const char* baseline = std::getenv("TAVREL_BASELINE_BATCH");
  const std::vector<std::string> gdaldem = {"/usr/bin/gdaldem",
                                            "color-relief",
                                            "-q",
                                            "-of",
                                            "PNG",
                                            gdal_folder + "/grid.img",
                                            gdal_folder + "/ramp.txt",
                                            gdal_folder + "/gdaldem.png"};
  // Wall and processor seconds of this build, gdaldem and the baseline.
  double wall[3] = {}, cpu[3] = {};
  const auto run = [&](int who, const std::vector<std::string>& argv) {
    if (who != 1) {
      for (const auto& file : std::filesystem::directory_iterator(folder)) {
        const auto ext = file.path().extension();
        if (ext != ".img" && ext != ".doc") std::filesystem::remove(file.path());
      }
    }
    double seconds = 0, peak_mb = 0, cpu_seconds = 0;
    if (!RunMeasured(argv, seconds, peak_mb, &cpu_seconds)) return false;
    wall[who] += seconds;
    cpu[who] += cpu_seconds;
    return true;
  };
  for (auto _ : state) {
    const double before = wall[0];
    if (!run(0, batch(TAVREL_BATCH_PATH))) {
      state.SkipWithError("tavrel-batch failed");
      return;
    }
    state.SetIterationTime((wall[0] - before) / kGrids);
    if (!run(1, gdaldem)) {
      state.SkipWithError("gdaldem failed (is gdal-bin installed?)");
      return;
    }
    if (baseline && !run(2, batch(baseline))) {
      state.SkipWithError("the baseline tavrel-batch failed");
      return;
    }
  }
  const auto n = static_cast<double>(state.iterations());
  state.SetLabel(entry.name);
  state.counters["per_grid_ms"] = 1000 * wall[0] / n / kGrids;
  state.counters["gdaldem_ms"] = 1000 * wall[1] / n;
  state.counters["per_grid_over_gdaldem"] = wall[0] / kGrids / wall[1];
  state.counters["cpu_per_grid_over_gdaldem"] = cpu[0] / kGrids / cpu[1];
  if (baseline) {
    state.counters["baseline_per_grid_ms"] = 1000 * wall[2] / n / kGrids;
    state.counters["cpu_vs_baseline"] = cpu[0] / cpu[2];
  }
}
BENCHMARK(BM_FolderPerGridAgainstGdaldem)
    ->ArgName("kind")
    ->DenseRange(0, 15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  tavrel::SetDrawModuleForTesting(TAVREL_DRAW_MODULE);
  if (!tavrel::LoadPngLibrary(tavrel::kPngLibraryName)) return 1;
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  tavrel::FreePngLibrary();
  std::filesystem::remove_all(tavrel::bench::Folder());
  return 0;
}
