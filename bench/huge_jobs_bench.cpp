// One grid too large to paint whole (8000 x 8000 cells, painted by bands), alone in its folder,
// converted by tavrel-batch --compression fast with --jobs 1 and with --jobs 2 in each
// iteration: the wall time with one job over the time with two ("speedup"; the goal is at least
// 1.7 on two free cores), each run's peak memory, and the peak above what the program holds
// converting a 3 x 2 grid ("start_MB"), per job. On a smooth real elevation model resampled to
// the size (tools/real_terrain.py) and on a sample grid of the same size. Then the same in the
// small mode. On a machine that other work shares, the speedup falls short of what two free
// cores give; "cpu_ratio" (processor time with two jobs over one's) says what sharing costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "proc_status.h"
#include "sample_grid.h"

namespace tavrel::bench {
namespace {

constexpr int kSide = 8000;

std::string Folder(const std::string& name) {
  const std::string folder =
      "/tmp/tavrel-bench-huge-jobs-" + std::to_string(::getpid()) + "/" + name;
  std::filesystem::create_directories(folder);
  return folder;
}

const std::string& RealTerrainFolder() {
  static const std::string folder = [] {
    const std::string f = Folder("real");
    WriteRealTerrain(f, "jacksboro", kSide, kSide);
    return f;
  }();
  return folder;
}

// A folder holding the sample landscape as a grid of `width` x `height`.
std::string SampleFolder(const std::string& name, int width, int height) {
  const std::string folder = Folder(name);
  GridDescription grid;
  grid.format.width = width;
  grid.format.height = height;
  tools::WriteSampleGrid(folder, name, 1, grid);
  return folder;
}

const std::string& SampleFolder() {
  static const std::string folder = SampleFolder("sample", kSide, kSide);
  return folder;
}

const std::string& TinyFolder() {
  static const std::string folder = SampleFolder("tiny", 3, 2);
  return folder;
}

std::vector<std::string> Batch(const std::string& folder, const char* mode, int jobs) {
  return {TAVREL_BATCH_PATH,    "--quiet", "--compression", mode, "--jobs",
          std::to_string(jobs), folder};
}

// The two-job run's time is the iteration's.
void OneAgainstTwoJobs(benchmark::State& state, const std::string& folder, const char* mode) {
  for (auto _ : state) {
    double seconds[2] = {};
    double peak_mb[2] = {};
    double cpu_seconds[2] = {};
    double start_seconds = 0;
    double start_mb = 0;
    for (int jobs = 1; jobs <= 2; ++jobs) {
      if (!RunMeasured(Batch(folder, mode, jobs), seconds[jobs - 1], peak_mb[jobs - 1],
                       &cpu_seconds[jobs - 1])) {
        state.SkipWithError("tavrel-batch failed");
        return;
      }
    }
    if (!RunMeasured(Batch(TinyFolder(), mode, 2), start_seconds, start_mb)) {
      state.SkipWithError("tavrel-batch failed on the tiny grid");
      return;
    }
    state.SetIterationTime(seconds[1]);
    state.counters["speedup"] = seconds[0] / seconds[1];
    state.counters["one_job_s"] = seconds[0];
    // The processor time two jobs take over one's: what sharing the grid costs.
    state.counters["cpu_ratio"] = cpu_seconds[1] / cpu_seconds[0];
    state.counters["one_job_peak_MB"] = peak_mb[0];
    state.counters["peak_MB"] = peak_mb[1];
    state.counters["start_MB"] = start_mb;
    state.counters["above_start_MB_per_job"] = (peak_mb[1] - start_mb) / 2;
  }
}

void BM_RealTerrainFast(benchmark::State& state) {
  OneAgainstTwoJobs(state, RealTerrainFolder(), "fast");
}
BENCHMARK(BM_RealTerrainFast)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SampleGridFast(benchmark::State& state) {
  OneAgainstTwoJobs(state, SampleFolder(), "fast");
}
BENCHMARK(BM_SampleGridFast)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RealTerrainSmall(benchmark::State& state) {
  OneAgainstTwoJobs(state, RealTerrainFolder(), "small");
}
BENCHMARK(BM_RealTerrainSmall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove_all("/tmp/tavrel-bench-huge-jobs-" + std::to_string(::getpid()));
  return 0;
}
