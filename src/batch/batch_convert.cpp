#include "batch/batch_convert.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "convert/grid_conversion.h"
#include "grid/gdal_raster.h"
#include "grid/grid_source.h"
#include "grid/header_scan.h"
#include "outputs/grid_outputs.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/job_share.h"
#include "platform/locked_file.h"
#include "platform/path.h"
#include "render/grid_stream.h"
#include "render/sample_histogram.h"

namespace tavrel {

namespace {

// How long a grid that another job or program holds (the same file under another name, or a
// run of its own) is waited for before it counts as in use.
constexpr auto kHeldGridWait = std::chrono::seconds(60);

// How tavrel-batch converts a grid: grids too large to hold whole by bands, a held grid waited
// for, `stop` asked before each band.
ConversionPolicy BatchPolicy(const std::function<bool()>& stop) {
  ConversionPolicy policy;
  policy.by_bands = true;
  policy.wait = kHeldGridWait;
  policy.stop = stop;
  return policy;
}

// The same for asking what a conversion would find (--skip-done, a film's bar sizes): nothing
// waited for, nothing to stop.
ConversionPolicy ExpectationPolicy() {
  ConversionPolicy policy = BatchPolicy({});
  policy.wait = std::chrono::milliseconds(0);
  return policy;
}

// A grid's conversion as its line and report entry tell it.
GridResult ResultOf(const std::string& name, const GridConversion& conversion) {
  using Status = GridConversion::Status;
  GridResult result(name, conversion.converted(), conversion.reason);
  switch (conversion.status) {
    case Status::kConverted:
      result.message = conversion.notes;
      result.warning = conversion.warning;
      result.outputs = conversion.outputs.suffixes;
      result.range = conversion.range;
      result.scale = conversion.scale;
      break;
    case Status::kUnreadable:
      result.message = "cannot read the grid: " + conversion.reason;
      break;
    case Status::kNotWritten:
      result.message = "cannot write " + name + conversion.outputs.failed;
      if (conversion.outputs.error != 0) {
        result.message += ": " + ReasonText(conversion.outputs.error);
      }
      break;
    case Status::kStopped:
      result.message = "interrupted before its picture was whole; nothing of it was put in place";
      result.stopped = true;
      break;
    case Status::kRefused:
    case Status::kFailed:
      break;
  }
  return result;
}

}  // namespace

std::string ReasonText(int system_code) {
  if (system_code == EROFS) return "Read-only file system";
  return IoError::FromErrno(system_code).what();
}

GridResult ConvertGrid(const std::string& folder, const std::string& output_folder,
                       const std::string& name, const GridDescription& grid_description,
                       const RenderSettings& settings, const OutputSettings& output,
                       const std::function<bool()>& stop) {
  const auto started = std::chrono::steady_clock::now();
  GridResult result =
      ResultOf(name, ConvertGridFile(JoinPath(folder, name), grid_description, settings, output,
                                     BatchPolicy(stop), JoinPath(output_folder, name)));
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return result;
}

namespace {

// When the grid or any of its headers was last changed: every name Step 1 could take as its
// header (".doc", or ".rdc" for a ".rst" grid, in any case). Empty when the grid is not a plain
// file.
std::optional<std::int64_t> InputsModifiedNs(const std::string& grid_path) {
  std::optional<std::int64_t> newest = FileModifiedNs(grid_path);
  if (!newest) return std::nullopt;
  const std::string own = HeaderExtensionOf(grid_path);
  for (int letters = 0; letters < 8; ++letters) {
    std::string ext = own;
    for (int i = 0; i < 3; ++i) {
      if (letters & 1 << i) ext[1 + i] = static_cast<char>(ext[1 + i] - 'a' + 'A');
    }
    const std::optional<std::int64_t> time = FileModifiedNs(ChangeFileExt(grid_path, ext));
    if (time && *time > *newest) newest = time;
  }
  return newest;
}

}  // namespace

std::optional<GridResult> OutputsAreCurrent(const std::string& folder,
                                            const std::string& output_folder,
                                            const std::string& name,
                                            const GridDescription& description,
                                            const RenderSettings& settings,
                                            const OutputSettings& output) {
  const std::string path = JoinPath(folder, name);
  const std::optional<std::int64_t> inputs_time =
      description.raster ? FileModifiedNs(RasterFilePath(path, *description.raster))
                         : InputsModifiedNs(path);
  if (!inputs_time) return std::nullopt;
  const std::optional<RenderedGrid> expected =
      ExpectedGrid(path, description, settings, ExpectationPolicy());
  if (!expected) return std::nullopt;
  std::optional<std::vector<std::string>> outputs =
      CurrentOutputs(JoinPath(output_folder, name), *expected, output, *inputs_time);
  if (!outputs) return std::nullopt;
  GridResult done(name, false, {});
  done.range = PaintedRange(*expected);
  if (expected->table) done.scale = expected->table->scale();
  done.outputs = std::move(*outputs);
  return done;
}

namespace {

// A pass that counts the samples of every grid of `grids` on `jobs` threads into a histogram;
// `stopped` is set when `stop` ended it before every grid was counted.
HistogramPass FolderPass(const std::string& folder, const std::vector<FoundGrid>& grids,
                         const RenderSettings& settings, int jobs,
                         const std::function<bool()>& stop, bool& stopped) {
  return [&folder, &grids, &settings, jobs, &stop, &stopped](SampleHistogram& histogram) {
    std::mutex mutex;
    const std::size_t taken = RunJobs(
        grids.size(), jobs,
        [&](std::size_t i) {
          if (!grids[i].description.refusal.empty()) return;  // its conversion says why
          try {
            SampleHistogram counted = histogram.EmptyLike();
            const GridDescription& description = grids[i].description;
            const std::string path = JoinPath(folder, grids[i].name);
            const GridFormat& format = description.format;
            const std::shared_ptr<const GridSource> source =
                description.raster
                    ? OpenRaster(path, description, StepsFor(format, settings))
                    : OpenGridFile(
                          std::make_shared<const LockedFile>(LockedFile::Open(path, kHeldGridWait)),
                          format, StepsFor(format, settings));
            CountGridSamples(*source, counted);
            const std::lock_guard lock(mutex);
            histogram.Merge(counted);
          } catch (const std::exception&) {
            // Left out: the grid's conversion tells why it cannot be read.
          }
        },
        stop);
    if (taken < grids.size()) stopped = true;
  };
}

// `find` (PercentileRange or PercentileValues) over every grid of `grids`; empty when `stop` cut
// the count short.
template <typename Find>
auto FolderPercentiles(const std::string& folder, const std::vector<FoundGrid>& grids,
                       const Percentiles& percentiles, const RenderSettings& settings, int jobs,
                       const std::function<bool()>& stop, Find find) {
  bool stopped = false;
  auto range = find(percentiles, FolderPass(folder, grids, settings, jobs, stop, stopped));
  if (stopped) range.reset();
  return range;
}

}  // namespace

std::optional<ValueRange> CommonPercentileRange(const std::string& folder,
                                                const std::vector<FoundGrid>& grids,
                                                const Percentiles& percentiles,
                                                const RenderSettings& settings, int jobs,
                                                const std::function<bool()>& stop) {
  return FolderPercentiles(
      folder, grids, percentiles, settings, jobs, stop,
      [](const Percentiles& p, const HistogramPass& pass) { return PercentileRange(p, pass); });
}

std::optional<RealRange> CommonPercentileValues(const std::string& folder,
                                                const std::vector<FoundGrid>& grids,
                                                const Percentiles& percentiles,
                                                const RenderSettings& settings, int jobs,
                                                const std::function<bool()>& stop) {
  return FolderPercentiles(folder, grids, percentiles, settings, jobs, stop, PercentileValues);
}

std::optional<BarPictureSize> LargestBarPicture(const std::string& folder,
                                                const std::vector<FoundGrid>& grids,
                                                const RenderSettings& settings, int jobs,
                                                const std::function<bool()>& stop) {
  std::vector<std::optional<std::pair<int, int>>> sizes(grids.size());  // empty: not read
  const std::size_t taken = RunJobs(
      grids.size(), jobs,
      [&](std::size_t i) {
        const std::optional<RenderedGrid> expected = ExpectedGrid(
            JoinPath(folder, grids[i].name), grids[i].description, settings, ExpectationPolicy());
        // The margin's size: right of the map, below its title's rows.
        if (expected) {
          sizes[i].emplace(expected->width - expected->map_pixel_width(),
                           expected->height - expected->map_top);
        }
      },
      stop);
  if (taken < grids.size()) return std::nullopt;
  std::erase(sizes, std::nullopt);
  const auto different = [](const auto& a, const auto& b) { return a != b; };
  if (std::adjacent_find(sizes.begin(), sizes.end(), different) == sizes.end()) {
    return std::nullopt;
  }
  BarPictureSize largest;
  for (const auto& size : sizes) {
    largest.margin_width = std::max(largest.margin_width, size->first);
    largest.height = std::max(largest.height, size->second);
  }
  return largest;
}

std::size_t RunJobs(std::size_t count, int jobs, const std::function<void(std::size_t)>& work,
                    const std::function<bool()>& stop) {
  std::atomic<std::size_t> next{0};
  const std::size_t threads = std::min(static_cast<std::size_t>(std::max(jobs, 1)), count);
  // With several jobs, a job out of items helps those still at theirs (the bands of a grid too
  // large to paint whole), and so do the jobs that found no item at all.
  std::optional<JobShare> share;
  if (jobs > 1 && threads > 0) share.emplace(jobs, static_cast<int>(threads));
  std::atomic<std::size_t> working{threads};
  const auto take = [&] {
    {
      const JobShareScope scope(share ? &*share : nullptr);
      for (;;) {
        if (stop()) break;
        const std::size_t i = next.fetch_add(1);
        if (i >= count) break;
        work(i);
      }
    }
    if (!share) return;
    if (working.fetch_sub(1) == 1) {
      share->Close();  // the last job's work is done: no task can come any more
    } else {
      share->Help();
    }
  };
  {
    std::vector<std::jthread> pool;  // joins every thread as it goes
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(take);
  }
  return std::min(next.load(), count);
}

BatchTotals RunJobs(std::size_t count, int jobs,
                    const std::function<GridResult(std::size_t)>& convert,
                    const std::function<void(std::size_t, const GridResult&)>& report,
                    const std::function<bool()>& stop) {
  std::mutex mutex;
  BatchTotals totals;  // guarded by mutex
  RunJobs(
      count, jobs,
      [&](std::size_t i) {
        GridResult result;
        try {
          result = convert(i);
        } catch (const std::exception& error) {
          result = GridResult{{}, false, error.what()};
        }
        const std::lock_guard lock(mutex);
        ++(result.converted ? totals.converted : result.stopped ? totals.stopped : totals.failed);
        if (result.converted && result.warning) ++totals.warnings;
        report(i, result);
      },
      stop);
  totals.not_started = static_cast<int>(count) - totals.converted - totals.failed - totals.stopped;
  return totals;
}

}  // namespace tavrel
