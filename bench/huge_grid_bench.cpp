// tavrel-batch on a 20000 x 20000 integer grid (800 MB): its peak memory above that of the same
// program converting one standard grid, and its time per cell against the standard grid's, in
// one run. The grid is a smooth landscape of gradients, written once into /tmp.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "proc_status.h"
#include "render/grid.h"
#include "sample_grid.h"

namespace tavrel::bench {
namespace {

constexpr int kSide = 20000;

std::string Folder(const std::string& name) {
  const std::string folder = "/tmp/tavrel-bench-huge-" + std::to_string(::getpid()) + "/" + name;
  std::filesystem::create_directories(folder);
  return folder;
}

const std::string& HugeFolder() {
  static const std::string folder = [] {
    const std::string f = Folder("huge");
    std::ofstream grid(f + "/huge.img", std::ios::binary);
    std::vector<std::int16_t> row(kSide);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const bool hole = (x / 500 + y / 500) % 13 == 0;
        row[static_cast<std::size_t>(x)] =
            hole ? NoDataValue : static_cast<std::int16_t>((x / 8 + y / 11) % 2000);
      }
      grid.write(reinterpret_cast<const char*>(row.data()), kSide * 2);
    }
    std::ofstream(f + "/huge.doc") << "columns : " << kSide << "\r\nrows : " << kSide
                                   << "\r\nmin. value  : 0\r\nmax. value  : 1999\r\n";
    return f;
  }();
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

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove_all("/tmp/tavrel-bench-huge-" + std::to_string(::getpid()));
  return 0;
}
