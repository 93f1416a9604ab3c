// This build's tavrel-batch against another build of it (a baseline, such as the last release or
// the commit before a rework), on the same inputs in one run: one standard grid in each encoding
// mode on noisy samples, on smooth terrain and on a real elevation model, a 40-grid folder on two
// jobs, and a 20000 x 20000 grid painted by bands. Each case runs both programs one after the
// other, so that the ratio of their times and peak memories holds on a loaded machine. The baseline
// is the program named by TAVREL_BASELINE_BATCH; without it the benchmarks say so and skip.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "proc_status.h"
#include "sample_grid.h"

namespace tavrel::bench {
namespace {

// The run's inputs and outputs (a 20000 x 20000 grid among them), removed when the run ends.
struct RunFolder {
  const std::string path = "/tmp/tavrel-bench-baseline-" + std::to_string(::getpid());
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::string Folder(const std::string& name) {
  static const RunFolder run;
  const std::string folder = run.path + "/" + name;
  std::filesystem::create_directories(folder);
  return folder;
}

// A side x side grid of smooth hills (whole metres), as `stem`.img and .doc in `folder`.
void WriteHills(const std::string& folder, const std::string& stem, int side_x, int side_y) {
  std::ofstream grid(folder + "/" + stem + ".img", std::ios::binary);
  std::vector<std::int16_t> row(static_cast<std::size_t>(side_x));
  int low = 32767, high = -32768;
  for (int y = 0; y < side_y; ++y) {
    for (int x = 0; x < side_x; ++x) {
      const double v = 800 + 300 * std::sin(x / 170.0) * std::cos(y / 230.0) +
                       150 * std::sin((x + 2 * y) / 97.0) + 0.002 * x - 0.001 * y;
      const auto cell = static_cast<std::int16_t>(std::lround(v));
      row[static_cast<std::size_t>(x)] = cell;
      low = std::min<int>(low, cell);
      high = std::max<int>(high, cell);
    }
    grid.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size() * 2));
  }
  std::ofstream(folder + "/" + stem + ".doc")
      << "columns : " << side_x << "\r\nrows : " << side_y << "\r\nmin. value  : " << low
      << "\r\nmax. value  : " << high << "\r\n";
}

const std::vector<std::string>& Folders() {
  static const std::vector<std::string> folders = [] {
    const std::string sample = Folder("sample");
    tools::WriteSampleGrid(sample, "terrain", 1);
    const std::string smooth = Folder("smooth");
    WriteHills(smooth, "hills", kStandardGrid.width, kStandardGrid.height);
    const std::string forty = Folder("forty");
    for (int i = 1; i <= 40; ++i) {
      tools::WriteSampleGrid(forty, "terrain_" + std::to_string(100 + i).substr(1), i);
    }
    const std::string huge = Folder("huge");
    WriteHills(huge, "huge", 20000, 20000);
    const std::string real = Folder("real");
    WriteRealTerrain(real, "jacksboro", kStandardGrid.width, kStandardGrid.height);
    return std::vector<std::string>{sample, smooth, forty, huge, real};
  }();
  return folders;
}

// Args: the program (0 this build, 1 the baseline), the folder (0 noisy samples, 1 smooth
// terrain, 2 forty grids, 3 the huge grid, 4 a real elevation model), the encoding mode (0 default,
// 1 fast, 2 small).
void BM_AgainstBaseline(benchmark::State& state) {
  const char* baseline = std::getenv("TAVREL_BASELINE_BATCH");
  if (!baseline || !*baseline) {
    state.SkipWithError("set TAVREL_BASELINE_BATCH to the tavrel-batch to compare with");
    return;
  }
  const std::string program = state.range(0) == 0 ? TAVREL_BATCH_PATH : baseline;
  const std::string& folder = Folders()[static_cast<std::size_t>(state.range(1))];
  static const char* const kModes[] = {"default", "fast", "small"};
  const std::string jobs = state.range(1) == 2 ? "2" : "1";
  for (auto _ : state) {
    if (!RunIteration(state, {program, "--quiet", "--jobs", jobs, "--compression",
                              kModes[state.range(2)], folder})) {
      return;
    }
  }
}
// The first argument varies fastest: each case's two programs run one after the other.
BENCHMARK(BM_AgainstBaseline)
    ->ArgNames({"baseline", "folder", "mode"})
    ->ArgsProduct({{0, 1}, {0, 1, 4}, {0, 1, 2}})
    ->ArgsProduct({{0, 1}, {2}, {0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_AgainstBaseline)
    ->ArgNames({"baseline", "folder", "mode"})
    ->ArgsProduct({{0, 1}, {3}, {0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace tavrel::bench
