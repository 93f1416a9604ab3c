// Step 2 through the window over 40 sample grids; tavrel-batch over the same folder with one and
// two jobs (the real program, started as a user starts it, with its peak memory); and libpng's
// bare encodes of the same 40 finished images, in one run. The window repaints between files as
// it does for a user.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/main_form.h"
#include "app/tapplication.h"
#include "bare_encode.h"
#include "png/png_binding.h"
#include "proc_status.h"
#include "sample_grid.h"

namespace tavrel::bench {
namespace {

constexpr int kGrids = 40;

const std::string& SampleFolder() {
  static const std::string folder = [] {
    const std::string f = "/tmp/tavrel-bench-step2-" + std::to_string(::getpid());
    std::filesystem::create_directories(f);
    for (int i = 1; i <= kGrids; ++i) {
      tools::WriteSampleGrid(f, "terrain_" + std::to_string(100 + i).substr(1), i);
    }
    return f;
  }();
  return folder;
}

void BM_Step2ThroughTheWindow(benchmark::State& state) {
  for (auto _ : state) {
    TForm1 form;
    form.EditDir->setText(QString::fromStdString(SampleFolder()));
    form.show();
    form.ButtonStep1->click();
    const auto start = std::chrono::steady_clock::now();
    form.ButtonStep2->click();
    while (!form.WorkThread || form.RunInProgress()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_Step2ThroughTheWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A colour file of the sort users keep for elevation: sea to snow.
void WriteColorFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return;
  std::fputs(
      "nv white\n0% 0 0 128\n10% 0 128 255\n25% 34 139 34\n60% 139 90 43\n"
      "85% 160 160 160\n100% white\n",
      file);
  std::fclose(file);
}

// The command line of tavrel-batch with `args` over the sample folder.
std::vector<std::string> BatchCommand(std::vector<std::string> args) {
  args.insert(args.begin(), TAVREL_BATCH_PATH);
  args.push_back(SampleFolder());
  return args;
}

// tavrel-batch --jobs N over the folder, or over one shard of it (fewer files, same jobs).
void BM_TavrelBatch(benchmark::State& state) {
  const std::string jobs = std::to_string(state.range(0));
  const int shards = static_cast<int>(state.range(1));
  for (auto _ : state) {
    std::vector<std::string> args = {"--quiet", "--jobs", jobs};
    if (shards > 1) args.insert(args.end(), {"--shard", "1/" + std::to_string(shards)});
    if (!RunIteration(state, BatchCommand(args))) return;
    state.counters["grids"] = kGrids / shards;
  }
}
BENCHMARK(BM_TavrelBatch)
    ->ArgNames({"jobs", "shards"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 4})
    ->Args({2, 4})
    ->Args({4, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// tavrel-batch with colour options over the same folder, against the plain run (variant 0):
// 1 --percentile 2,98 (one more pass over every grid), 2 --ramp viridis, 3 a colour file.
void BM_TavrelBatchColourOptions(benchmark::State& state) {
  const std::string colors = SampleFolder() + "/../tavrel-bench-colors.txt";
  WriteColorFile(colors);
  const std::vector<std::vector<std::string>> variants = {
      {},
      {"--percentile", "2,98"},
      {"--ramp", "viridis"},
      {"--color-file", colors},
  };
  const auto& extra = variants.at(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> args = {"--quiet", "--jobs", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!RunIteration(state, BatchCommand(args))) return;
  }
}
BENCHMARK(BM_TavrelBatchColourOptions)
    ->ArgName("variant")
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// tavrel-batch --skip-done over the folder once it is converted (by a plain run first, not
// timed): what a resumed run costs when everything is done, against BM_TavrelBatchColourOptions
// variant 0.
void BM_TavrelBatchSkipDone(benchmark::State& state) {
  double seconds = 0;
  double peak_mb = 0;
  if (!RunMeasured(BatchCommand({"--quiet", "--jobs", "2"}), seconds, peak_mb)) {
    state.SkipWithError("tavrel-batch failed");
    return;
  }
  for (auto _ : state) {
    if (!RunIteration(state, BatchCommand({"--quiet", "--jobs", "2", "--skip-done"}))) return;
  }
}
BENCHMARK(BM_TavrelBatchSkipDone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// tavrel-batch --recursive over an archive of F folders of the 40 sample grids (copies, so that
// no two jobs share a file): its peak memory must not grow with the number of grids or folders.
// F = 1 is the baseline; F = 50 is 2,000 grids.
void BM_TavrelBatchArchive(benchmark::State& state) {
  const int folders = static_cast<int>(state.range(0));
  const std::string archive = SampleFolder() + "-archive-" + std::to_string(folders);
  std::filesystem::remove_all(archive);
  for (int f = 1; f <= folders; ++f) {
    const std::string folder = archive + "/" + std::to_string(2000 + f);
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(SampleFolder())) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".img") || name.ends_with(".doc")) {
        std::filesystem::copy_file(entry.path(), folder + "/" + name);
      }
    }
  }
  for (auto _ : state) {
    const std::optional<double> seconds =
        RunIteration(state, {TAVREL_BATCH_PATH, "--quiet", "--jobs", "2", "--recursive", archive});
    if (!seconds) break;
    state.counters["grids"] = folders * kGrids;
    state.counters["ms_per_grid"] = *seconds * 1000 / (folders * kGrids);
  }
  std::filesystem::remove_all(archive);
}
BENCHMARK(BM_TavrelBatchArchive)
    ->ArgName("folders")
    ->Arg(1)
    ->Arg(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_BareEncodesOfTheSameImages(benchmark::State& state) {
  std::vector<std::vector<unsigned char>> images;
  for (const auto& entry : std::filesystem::directory_iterator(SampleFolder())) {
    if (entry.path().string().ends_with(".img.png")) {
      const QImage png(QString::fromStdString(entry.path().string()));
      Bitmap bitmap(png.width(), png.height());
      for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x) bitmap.ScanLine(y)[x] = png.pixel(x, y);
      }
      images.push_back(RgbRows(bitmap));
    }
  }
  if (images.size() != kGrids) {
    state.SkipWithError("run BM_Step2ThroughTheWindow first");
    return;
  }
  const std::string out = SampleFolder() + "/bare.png";
  for (auto _ : state) {
    for (const auto& rgb : images) BareEncode(out, rgb, 1380, 1450);
  }
}
BENCHMARK(BM_BareEncodesOfTheSameImages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tavrel::TApplication app(argc, argv);
  if (!tavrel::LoadPngLibrary(tavrel::kPngLibraryName)) return 1;
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  tavrel::FreePngLibrary();
  return 0;
}
