#include "batch/batch_convert.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "batch/header_scan.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/mapped_file.h"
#include "render/grid_renderer.h"

namespace tavrel {

namespace {

std::string SizeNote(std::size_t bytes) {
  if (bytes < GridBytes) {
    return Format("the grid holds %d of %d bytes; the rest is left white",
                  {static_cast<int>(bytes), static_cast<int>(GridBytes)});
  }
  return "the grid is longer than 1380 x 1450 samples; the rest is not used";
}

}  // namespace

GridResult ConvertGrid(const std::string& folder, const std::string& name, std::int32_t min,
                       std::int32_t max, const ColorPair& colours) {
  GridResult result{name, false, {}};
  const std::string path = JoinPath(folder, name);
  try {
    // Mapped one byte beyond a whole grid, so that a longer file can be told apart.
    std::optional<MappedFile> grid;
    try {
      grid.emplace(MappedFile::Open(path, GridBytes + 1));
    } catch (const IoError& error) {
      result.message = std::string("cannot read the grid: ") + error.what();
      return result;
    }
    const std::size_t size = grid->size();
    if (size != GridBytes) result.message = SizeNote(size);
    try {
      if (!RenderOpenedGrid(path, std::move(*grid), min, max, colours)) {
        result.message = "cannot write " + name + ".png";
        return result;
      }
    } catch (const IoError& error) {
      result.message = "cannot write " + name + ".colors: " + error.what();
      return result;
    }
    result.converted = true;
  } catch (const std::bad_alloc&) {
    result.message = OutOfMemoryError().what();
  } catch (const std::exception& error) {
    result.message = error.what();
  }
  return result;
}

BatchTotals RunJobs(const std::vector<std::string>& names, int jobs,
                    const std::function<GridResult(const std::string&)>& convert,
                    const std::function<void(const GridResult&)>& report,
                    const std::function<bool()>& stop) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  BatchTotals totals;  // guarded by mutex
  const auto work = [&] {
    for (;;) {
      if (stop()) return;
      const std::size_t i = next.fetch_add(1);
      if (i >= names.size()) return;
      GridResult result;
      try {
        result = convert(names[i]);
      } catch (const std::exception& error) {
        result = GridResult{names[i], false, error.what()};
      }
      const std::lock_guard lock(mutex);
      ++(result.converted ? totals.converted : totals.failed);
      report(result);
    }
  };
  const std::size_t threads = std::min(static_cast<std::size_t>(std::max(jobs, 1)), names.size());
  {
    std::vector<std::jthread> pool;  // joins every thread as it goes
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
  }
  totals.not_started = static_cast<int>(names.size()) - totals.converted - totals.failed;
  return totals;
}

}  // namespace tavrel
