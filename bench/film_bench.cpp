// A folder's film against its frames written as PNGs alone, in one run: each iteration converts
// a folder of standard sample grids with `--compression fast` (the baseline), then again with
// `--animate` in one format (with a label drawn over each frame, `--frame-label`, or without),
// and counts the film run's time as a ratio of the baseline's
// ("time_ratio") and its peak memory above the program's start ("above_start_MB": the peak of
// the film run less that of `tavrel-batch --version`). The frame counts are a parameter:
// TAVREL_FILM_FRAMES, a list such as "10,100,1000" (default "10,40").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "proc_status.h"
#include "sample_grid.h"

namespace tavrel::bench {
namespace {

// The folder of this run's series, removed when the program ends (a long series of standard
// grids and their PNGs takes gigabytes).
struct SeriesRoot {
  std::string path = "/tmp/tavrel-bench-film-" + std::to_string(::getpid());
  ~SeriesRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// A folder of `frames` standard sample grids, made once per count.
const std::string& Series(int frames) {
  static const SeriesRoot root;
  static std::map<int, std::string> folders;
  auto [found, made] = folders.try_emplace(frames);
  if (made) {
    found->second = root.path + "/frames_" + std::to_string(frames);
    std::filesystem::create_directories(found->second);
    for (int i = 1; i <= frames; ++i) {
      tools::WriteSampleGrid(found->second, "t" + std::to_string(i), i);
    }
  }
  return found->second;
}

// Args: the film's format (0 apng, 1 webm, 2 mp4), whether its frames are labelled and the
// number of frames.
void BM_FilmAgainstPngs(benchmark::State& state) {
  static const char* const kFormats[] = {"apng", "webm", "mp4"};
  const std::string& folder = Series(static_cast<int>(state.range(2)));
  double start_s = 0, start_mb = 0;
  if (!RunMeasured({TAVREL_BATCH_PATH, "--version"}, start_s, start_mb, nullptr, true)) {
    state.SkipWithError("tavrel-batch --version failed");
    return;
  }
  double png_s = 0, png_mb = 0, film_s = 0, film_mb = 0;
  for (auto _ : state) {
    const std::vector<std::string> pngs = {TAVREL_BATCH_PATH, "--quiet", "--jobs", "2",
                                           "--compression",   "fast",    folder};
    std::vector<std::string> film = pngs;
    film.insert(film.end() - 1, {"--animate", kFormats[state.range(0)]});
    if (state.range(1)) film.insert(film.end() - 1, {"--frame-label", "{name}: {file title}"});
    double png_cpu = 0, film_cpu = 0;
    if (!RunMeasured(pngs, png_s, png_mb, &png_cpu) ||
        !RunMeasured(film, film_s, film_mb, &film_cpu)) {
      state.SkipWithError("tavrel-batch failed");
      return;
    }
    state.SetIterationTime(film_s);
    state.counters["png_s"] = png_s;
    state.counters["time_ratio"] = film_s / png_s;
    state.counters["cpu_ratio"] = film_cpu / png_cpu;
    state.counters["peak_MB"] = film_mb;
    state.counters["png_peak_MB"] = png_mb;
    state.counters["above_start_MB"] = film_mb - start_mb;
  }
}

// Registered at start, for the frame counts TAVREL_FILM_FRAMES names.
[[maybe_unused]] const bool kRegistered = [] {
  const char* listed = std::getenv("TAVREL_FILM_FRAMES");
  std::istringstream counts(listed && *listed ? listed : "10,40");
  std::vector<std::int64_t> frames;
  for (std::string count; std::getline(counts, count, ',');) frames.push_back(std::stoll(count));
  benchmark::RegisterBenchmark("BM_FilmAgainstPngs", BM_FilmAgainstPngs)
      ->ArgNames({"format", "labelled", "frames"})
      ->ArgsProduct({{0, 1, 2}, {0, 1}, frames})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  return true;
}();

}  // namespace
}  // namespace tavrel::bench
