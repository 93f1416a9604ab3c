// An ascii grid read band by band with a row around each band (as shaded relief reads it)
// against the same bands without (each band follows the last one read), in one run. Counter
// `around_over_plain` is the ratio of the two times: near 1 when the rows two bands share are
// kept, far above it when each band starts the file over to reach the row above it.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "grid/grid_source.h"

namespace tavrel::bench {
namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 4000;  // eight bands of about a million cells

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Reads every band of the grid at `path` with `halo` rows around it; the processor time.
double ReadBands(const GridSource& source, int halo) {
  const double start = ThreadSeconds();
  const std::unique_ptr<GridRows> reader = source.Rows(halo);
  const GridFormat& format = source.format();
  std::size_t samples = 0;
  for (int first = 0; first < format.height; first += reader->band_rows()) {
    const int count = std::min(reader->band_rows(), format.height - first);
    samples += reader->ReadAround(first, count).view.sample_count();
  }
  benchmark::DoNotOptimize(samples);
  return ThreadSeconds() - start;
}

void BM_AsciiBandsWithRowsAround(benchmark::State& state) {
  const std::string path = "/tmp/tavrel-bench-ascii-bands-" + std::to_string(::getpid()) + ".img";
  {
    std::ofstream out(path, std::ios::binary);
    std::string row;
    for (int y = 0; y < kHeight; ++y) {
      row.clear();
      for (int x = 0; x < kWidth; ++x) {
        row += std::to_string((x * 7 + y * 3) % 2000 - 500);
        row += x + 1 < kWidth ? ' ' : '\n';
      }
      out << row;
    }
  }
  const GridFormat format{
      kWidth, kHeight, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kAscii};
  const std::shared_ptr<const GridSource> source =
      OpenGridFile(std::make_shared<const LockedFile>(LockedFile::Open(path)), format);
  double plain = 0;
  double around = 0;
  for (auto _ : state) {
    plain += ReadBands(*source, 0);
    around += ReadBands(*source, 1);
  }
  state.counters["plain_ms"] = plain / double(state.iterations()) * 1e3;
  state.counters["around_ms"] = around / double(state.iterations()) * 1e3;
  state.counters["around_over_plain"] = around / plain;
  std::filesystem::remove(path);
}
BENCHMARK(BM_AsciiBandsWithRowsAround)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
}  // namespace tavrel::bench
