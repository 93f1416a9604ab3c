// Shaded relief, whole programs in one run, on a real elevation model (the Jacksboro fault,
// resampled to the standard size, in degrees) and on a sample grid (no extent, holes):
// - what --hillshade adds to a conversion in --compression fast: the same run without and with
//   it, one after the other in each iteration; `shade_over_plain` is the ratio of their
//   processor times, `shade_over_plain_wall` of their wall times;
// - tavrel-batch's one command (colours and shade blended by multiply, in the default and the
//   fast encoding) against the pipeline
//   users run today (relief_pipeline.sh: gdaldem hillshade, gdaldem color-relief, a numpy
//   blend written as a PNG), with the same colours and the same scale: `pipeline_over_tavrel`
//   is how many times longer the pipeline takes, in processor time and in wall time.
// Needs gdaldem, Python's numpy and PIL, and the model (tools/real_terrain.py); without them the
// benchmarks say so and skip.
#include <benchmark/benchmark.h>
#include <unistd.h>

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

// One grid of a benchmark: its folder, GDAL's view of it, the colours both sides use and the
// shade scale tavrel-batch finds for it (gdaldem is told).
struct Case {
  std::string folder;
  std::string vrt_folder;
  std::string colors;
  std::string scale;
  std::string out;
};

std::string Root() { return "/tmp/tavrel-bench-relief-" + std::to_string(::getpid()); }

// A VRT describing the 16-bit grid `img` (width x height, north up) to GDAL.
void WriteVrt(const std::string& vrt, const std::string& img, int width, int height, double west,
              double cell_x, double north, double cell_y) {
  std::ofstream out(vrt);
  out.precision(17);
  out << "<VRTDataset rasterXSize=\"" << width << "\" rasterYSize=\"" << height << "\">"
      << "<GeoTransform>" << west << ", " << cell_x << ", 0, " << north << ", 0, " << -cell_y
      << "</GeoTransform><VRTRasterBand dataType=\"Int16\" band=\"1\" "
         "subClass=\"VRTRawRasterBand\"><NoDataValue>-9999</NoDataValue><SourceFilename "
         "relativetoVRT=\"0\">"
      << img << "</SourceFilename><ImageOffset>0</ImageOffset><PixelOffset>2</PixelOffset>"
      << "<LineOffset>" << 2 * width << "</LineOffset><ByteOrder>LSB</ByteOrder>"
      << "</VRTRasterBand></VRTDataset>";
}

// A colour file gdaldem and tavrel-batch both read: five colours from `low` to `high`, no data
// white (tavrel-batch's default).
void WriteColors(const std::string& file, double low, double high) {
  const int kColors[5][3] = {
      {40, 80, 160}, {60, 160, 90}, {230, 220, 120}, {160, 110, 60}, {250, 250, 250}};
  std::ofstream out(file);
  out << "nv 255 255 255\n";
  for (int i = 0; i < 5; ++i) {
    out << low + (high - low) * i / 4 << ' ' << kColors[i][0] << ' ' << kColors[i][1] << ' '
        << kColors[i][2] << '\n';
  }
}

// The cases, made once: 0 the real model, 1 the sample grid, 2 a folder of four copies of the
// real model. Empty when the model cannot be made.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> made;
    const std::string root = Root();
    const std::string model = root + "/real";
    const std::string command = std::string("/usr/bin/python3 ") + TAVREL_REAL_TERRAIN + " " +
                                model + " jacksboro --size " + std::to_string(kStandardGrid.width) +
                                " " + std::to_string(kStandardGrid.height) + " >/dev/null";
    if (std::system(command.c_str()) != 0) return made;
    // The model's extent, as real_terrain.py writes it; its values span 239 .. 1075 m.
    const double west = -84.41375, east = -84.07791666666667;
    const double south = 36.44625, north = 36.73291666666667;
    const int w = kStandardGrid.width, h = kStandardGrid.height;
    std::filesystem::create_directories(root + "/real-vrt");
    WriteVrt(root + "/real-vrt/jacksboro.vrt", model + "/jacksboro.img", w, h, west,
             (east - west) / w, north, (north - south) / h);
    WriteColors(root + "/real-colors.txt", 239, 1075);
    made.push_back(
        {model, root + "/real-vrt", root + "/real-colors.txt", "111120", root + "/real-out"});
    // A folder of four such grids, for whole runs on every core.
    const std::string four = root + "/real-four";
    std::filesystem::create_directories(four);
    std::filesystem::create_directories(root + "/real-four-vrt");
    for (int i = 0; i < 4; ++i) {
      const std::string name = "jacksboro" + std::to_string(i);
      std::filesystem::copy_file(model + "/jacksboro.img", four + "/" + name + ".img");
      std::filesystem::copy_file(model + "/jacksboro.doc", four + "/" + name + ".doc");
      WriteVrt(root + "/real-four-vrt/" + name + ".vrt", four + "/" + name + ".img", w, h, west,
               (east - west) / w, north, (north - south) / h);
    }

    const std::string sample = root + "/sample";
    std::filesystem::create_directories(sample);
    tools::WriteSampleGrid(sample, "terrain", 1);
    // No extent: cells of 1 x 1, as tavrel-batch takes them.
    std::filesystem::create_directories(root + "/sample-vrt");
    WriteVrt(root + "/sample-vrt/terrain.vrt", sample + "/terrain.img", w, h, 0, 1, h, 1);
    WriteColors(root + "/sample-colors.txt", 100, 1900);
    made.push_back(
        {sample, root + "/sample-vrt", root + "/sample-colors.txt", "1", root + "/sample-out"});
    made.push_back({four, root + "/real-four-vrt", root + "/real-colors.txt", "111120",
                    root + "/real-four-out"});
    return made;
  }();
  return cases;
}

// Runs `argv`, adding its wall and processor seconds; false (the benchmark skipped) on failure.
bool Run(benchmark::State& state, std::vector<std::string> argv, double& wall, double& cpu) {
  double seconds = 0, peak_mb = 0, cpu_seconds = 0;
  const std::string program = argv.front();
  if (!RunMeasured(std::move(argv), seconds, peak_mb, &cpu_seconds)) {
    state.SkipWithError((program.substr(program.rfind('/') + 1) + " failed").c_str());
    return false;
  }
  wall += seconds;
  cpu += cpu_seconds;
  return true;
}

// Each iteration runs the program `first` and then `second`. Counters: each one's seconds per
// iteration (NAME_s wall, NAME_cpu_s processor) and `ratio`, the second's processor time over
// the first's (`ratio`_wall: the same of wall times).
void RunPair(benchmark::State& state, const char* first, const std::vector<std::string>& first_argv,
             const char* second, const std::vector<std::string>& second_argv, const char* ratio) {
  double first_wall = 0, first_cpu = 0, second_wall = 0, second_cpu = 0;
  for (auto _ : state) {
    if (!Run(state, first_argv, first_wall, first_cpu)) return;
    if (!Run(state, second_argv, second_wall, second_cpu)) return;
  }
  const double n = double(state.iterations());
  state.counters[std::string(first) + "_s"] = first_wall / n;
  state.counters[std::string(first) + "_cpu_s"] = first_cpu / n;
  state.counters[std::string(second) + "_s"] = second_wall / n;
  state.counters[std::string(second) + "_cpu_s"] = second_cpu / n;
  state.counters[ratio] = second_cpu / first_cpu;
  state.counters[std::string(ratio) + "_wall"] = second_wall / first_wall;
}

const Case* CaseOrSkip(benchmark::State& state) {
  const std::vector<Case>& cases = Cases();
  if (cases.empty()) {
    state.SkipWithError("tools/real_terrain.py could not write the model (numpy, matplotlib data)");
    return nullptr;
  }
  if (std::system("command -v gdaldem >/dev/null 2>&1") != 0) {
    state.SkipWithError("gdaldem is not installed");
    return nullptr;
  }
  return &cases[static_cast<std::size_t>(state.range(0))];
}

// CaseOrSkip for a benchmark that also runs the pipeline, which needs numpy and PIL.
const Case* PipelineCaseOrSkip(benchmark::State& state) {
  const Case* grid = CaseOrSkip(state);
  if (grid && std::system("/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null") != 0) {
    state.SkipWithError("the pipeline needs Python's numpy and PIL (scripts/setup)");
    return nullptr;
  }
  return grid;
}

// Arg: the grid (0 the real model, 1 the sample grid).
void BM_HillshadeCost(benchmark::State& state) {
  const Case* grid = CaseOrSkip(state);
  if (!grid) return;
  const std::vector<std::string> plain = {TAVREL_BATCH_PATH, "--quiet", "--jobs",    "1",
                                          "--compression",   "fast",    grid->folder};
  std::vector<std::string> shaded = plain;
  shaded.insert(shaded.end() - 1, "--hillshade");
  RunPair(state, "plain", plain, "shaded", shaded, "shade_over_plain");
}
BENCHMARK(BM_HillshadeCost)
    ->ArgName("grid")
    ->DenseRange(0, 1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

// Args: the grid (0 the real model, 1 the sample grid), tavrel-batch's --compression (0 default,
// 1 fast).
void BM_ReliefAgainstPipeline(benchmark::State& state) {
  const Case* grid = PipelineCaseOrSkip(state);
  if (!grid) return;
  const std::vector<std::string> tavrel = {
      TAVREL_BATCH_PATH, "--quiet",
      "--jobs",          "1",
      "--compression",   state.range(1) == 1 ? "fast" : "default",
      "--color-file",    grid->colors,
      "--hillshade",     "--blend",
      "multiply",        grid->folder};
  const std::vector<std::string> pipeline = {
      "/bin/bash", TAVREL_RELIEF_PIPELINE, grid->vrt_folder, grid->colors, grid->scale, grid->out};
  RunPair(state, "tavrel", tavrel, "pipeline", pipeline, "pipeline_over_tavrel");
}
BENCHMARK(BM_ReliefAgainstPipeline)
    ->ArgNames({"grid", "fast"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A whole run over a folder of four real models as users start it: tavrel-batch on every core
// (its default) against the pipeline, one grid after another. Args: the case (2), --compression
// (0 default, 1 fast). `pipeline_over_tavrel_wall` is the figure that counts here.
void BM_FolderAgainstPipeline(benchmark::State& state) {
  const Case* grid = PipelineCaseOrSkip(state);
  if (!grid) return;
  const std::vector<std::string> tavrel = {
      TAVREL_BATCH_PATH, "--quiet",    "--compression", state.range(1) == 1 ? "fast" : "default",
      "--color-file",    grid->colors, "--hillshade",   "--blend",
      "multiply",        grid->folder};
  const std::vector<std::string> pipeline = {
      "/bin/bash", TAVREL_RELIEF_PIPELINE, grid->vrt_folder, grid->colors, grid->scale, grid->out};
  RunPair(state, "tavrel", tavrel, "pipeline", pipeline, "pipeline_over_tavrel");
}
BENCHMARK(BM_FolderAgainstPipeline)
    ->ArgNames({"grid", "fast"})
    ->Args({2, 0})
    ->Args({2, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  std::filesystem::remove_all(tavrel::bench::Root());
  return 0;
}
