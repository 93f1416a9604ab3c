// tavrel-batch on a 20000 x 20000 integer grid (800 MB): its peak memory above that of the same
// program converting one standard grid, and its time per cell against the standard grid's, in
// one run. The grids are smooth landscapes of gradients, written once into /tmp. Then grids
// stored as ascii against the same grids stored in binary: the ascii one's peak memory and time as
// ratios to the binary one's, for an 8000 x 8000 grid (painted by bands either way) and a 2 x 2
// grid whose ascii file goes on for 200 MB of numbers (only the grid's are read). Then what the
// memory options cost, each against the same conversion without the option in the same
// iteration: a title on a wide grid painted by bands, and a 4096-pixel thumbnail of a tiny and of
// a standard grid.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "proc_status.h"
#include "sample_grid.h"

namespace tavrel::bench {
namespace {

constexpr int kSide = 20000;
constexpr int kAsciiSide = 8000;
constexpr std::size_t kLongTailBytes = std::size_t{200} << 20;

std::string Folder(const std::string& name) {
  const std::string folder = "/tmp/tavrel-bench-huge-" + std::to_string(::getpid()) + "/" + name;
  std::filesystem::create_directories(folder);
  return folder;
}

void WriteHeader(const std::string& path, int side, bool ascii) {
  std::ofstream(path) << "columns : " << side << "\r\nrows : " << side
                      << (ascii ? "\r\nfile type : ascii" : "")
                      << "\r\nmin. value  : 0\r\nmax. value  : 1999\r\n";
}

// A side x side landscape of gradients with holes of no data, as `stem`.img and .doc in `folder`,
// its samples in binary or as ascii numbers.
std::string WriteLandscape(const std::string& folder, const std::string& stem, int side,
                           bool ascii) {
  std::ofstream grid(folder + "/" + stem + ".img", std::ios::binary);
  std::vector<std::int16_t> row(static_cast<std::size_t>(side));
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const bool hole = (x / 500 + y / 500) % 13 == 0;
      row[static_cast<std::size_t>(x)] =
          hole ? NoDataValue : static_cast<std::int16_t>((x / 8 + y / 11) % 2000);
    }
    if (ascii) {
      std::string line;
      for (const std::int16_t v : row) line += std::to_string(v) + ' ';
      line.back() = '\n';
      grid << line;
    } else {
      grid.write(reinterpret_cast<const char*>(row.data()), side * 2);
    }
  }
  WriteHeader(folder + "/" + stem + ".doc", side, ascii);
  return folder;
}

const std::string& HugeFolder() {
  static const std::string folder = WriteLandscape(Folder("huge"), "huge", kSide, false);
  return folder;
}

const std::string& StandardFolder() {
  static const std::string folder = [] {
    const std::string f = Folder("standard");
    tools::WriteSampleGrid(f, "terrain", 1);
    return f;
  }();
  return folder;
}

void Convert(benchmark::State& state, const std::string& folder, double cells) {
  for (auto _ : state) {
    const std::optional<double> seconds =
        RunIteration(state, {TAVREL_BATCH_PATH, "--quiet", "--jobs", "1", folder});
    if (!seconds) return;
    state.counters["ns_per_cell"] = *seconds * 1e9 / cells;
  }
}

void BM_OneStandardGrid(benchmark::State& state) {
  Convert(state, StandardFolder(), double(kStandardGrid.sample_count()));
}
BENCHMARK(BM_OneStandardGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Grid20000x20000(benchmark::State& state) {
  Convert(state, HugeFolder(), double(kSide) * kSide);
}
BENCHMARK(BM_Grid20000x20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A 2 x 2 grid; its ascii file then holds 200 MB more numbers.
std::string SmallFolder(bool ascii) {
  const std::string folder = Folder(ascii ? "small-ascii" : "small-binary");
  std::ofstream grid(folder + "/grid.img", std::ios::binary);
  if (ascii) {
    grid << "1 2\n3 4\n";
    std::string more;
    for (int i = 0; i < 100'000; ++i) more += std::to_string(i % 1000) + (i % 20 ? " " : "\n");
    for (std::size_t written = 0; written < kLongTailBytes; written += more.size()) grid << more;
  } else {
    const std::int16_t samples[] = {1, 2, 3, 4};
    grid.write(reinterpret_cast<const char*>(samples), sizeof samples);
  }
  WriteHeader(folder + "/grid.doc", 2, ascii);
  return folder;
}

// One iteration converts the binary grid, then the ascii one; the ascii one's time is the
// iteration's.
void AsciiAgainstBinary(benchmark::State& state, const std::string& ascii,
                        const std::string& binary) {
  for (auto _ : state) {
    double seconds[2] = {};
    double peak_mb[2] = {};
    for (int i = 0; i < 2; ++i) {
      if (!RunMeasured({TAVREL_BATCH_PATH, "--quiet", "--jobs", "1", i == 0 ? binary : ascii},
                       seconds[i], peak_mb[i])) {
        state.SkipWithError("tavrel-batch failed");
        return;
      }
    }
    state.SetIterationTime(seconds[1]);
    state.counters["peak_MB"] = peak_mb[1];
    state.counters["binary_peak_MB"] = peak_mb[0];
    state.counters["memory_ratio"] = peak_mb[1] / peak_mb[0];
    state.counters["time_ratio"] = seconds[1] / seconds[0];
  }
}

void BM_AsciiGrid8000x8000(benchmark::State& state) {
  static const std::string binary =
      WriteLandscape(Folder("large-binary"), "grid", kAsciiSide, false);
  static const std::string ascii = WriteLandscape(Folder("large-ascii"), "grid", kAsciiSide, true);
  AsciiAgainstBinary(state, ascii, binary);
}
BENCHMARK(BM_AsciiGrid8000x8000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AsciiGrid2x2In200MB(benchmark::State& state) {
  static const std::string binary = SmallFolder(false);
  static const std::string ascii = SmallFolder(true);
  AsciiAgainstBinary(state, ascii, binary);
}
BENCHMARK(BM_AsciiGrid2x2In200MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// A grid 400000 columns wide and 100 rows high (40 million cells, painted by bands), its legend
// as tall as the picture: all of its zeros, as a sparse file.
const std::string& WideFolder() {
  static const std::string folder = [] {
    const std::string f = Folder("wide");
    std::ofstream(f + "/wide.doc") << "columns : 400000\r\nrows : 100\r\n"
                                      "min. value  : 0\r\nmax. value  : 1999\r\n";
    std::ofstream(f + "/wide.img").close();
    std::filesystem::resize_file(f + "/wide.img", 400000ull * 100 * 2);
    return f;
  }();
  return folder;
}

// A grid of 3 x 2 samples.
const std::string& TinyFolder() {
  static const std::string folder = [] {
    const std::string f = Folder("tiny");
    GridDescription tiny;
    tiny.format.width = 3;
    tiny.format.height = 2;
    tools::WriteSampleGrid(f, "tiny", 1, tiny);
    return f;
  }();
  return folder;
}

// tavrel-batch --jobs 1 over `folder` without, then with `option`: the second run's time and
// peak memory, the first's peak memory ("base_peak_MB") and their ratio ("peak_ratio").
void CompareOption(benchmark::State& state, const std::string& folder,
                   const std::vector<std::string>& option) {
  std::vector<std::string> base = {TAVREL_BATCH_PATH, "--quiet", "--jobs", "1", folder};
  std::vector<std::string> with = base;
  with.insert(with.end() - 1, option.begin(), option.end());
  for (auto _ : state) {
    double base_seconds = 0;
    double base_mb = 0;
    if (!RunMeasured(base, base_seconds, base_mb)) {
      state.SkipWithError("tavrel-batch failed");
      return;
    }
    if (!RunIteration(state, with)) return;
    state.counters["base_peak_MB"] = base_mb;
    state.counters["peak_ratio"] = state.counters["peak_MB"].value / base_mb;
  }
}

void BM_WideBandedGridWithTitle(benchmark::State& state) {
  CompareOption(state, WideFolder(), {"--title", "Elevation in metres above the sea"});
}
BENCHMARK(BM_WideBandedGridWithTitle)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_TinyGridWithThumbnail4096(benchmark::State& state) {
  CompareOption(state, TinyFolder(), {"--thumbnail", "4096"});
}
BENCHMARK(BM_TinyGridWithThumbnail4096)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_StandardGridWithThumbnail4096(benchmark::State& state) {
  CompareOption(state, StandardFolder(), {"--thumbnail", "4096"});
}
BENCHMARK(BM_StandardGridWithThumbnail4096)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove_all("/tmp/tavrel-bench-huge-" + std::to_string(::getpid()));
  return 0;
}
