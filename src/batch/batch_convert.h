#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "grid/grid.h"
#include "grid/header_scan.h"
#include "render/render_settings.h"

namespace tavrel {

struct OutputSettings;  // render/output_settings.h

// The outcome of one grid of a batch.
struct GridResult {
  GridResult() = default;
  GridResult(std::string grid_name, bool grid_converted, std::string grid_message)
      : name(std::move(grid_name)), converted(grid_converted), message(std::move(grid_message)) {}

  std::string name;
  bool converted = false;
  // Not converted because a stop was asked for while it was painted: neither failed nor done.
  bool stopped = false;
  // Why the grid failed; for a converted grid, a note (such as a grid of the wrong size) or empty.
  std::string message;
  // Converted, but the note holds a warning: the file held less of the grid than its header
  // describes, and the rest is white.
  bool warning = false;
  // For a converted grid (or one found done): the range it was painted over (none when it has no
  // colour table), the suffixes of its files beside it, and the seconds its conversion took.
  std::optional<ValueRange> range;
  ValueScale scale;  // the range's steps
  std::vector<std::string> outputs;
  double seconds = 0;
};

// Converts the grid `name` of `folder`, painted as `settings` and written as `output` say, into
// the same ".png" and ".colors" files Step 2 writes, named after it in `output_folder` (`folder`
// itself, or the run's output folder's): ConvertGridFile under the command line's
// policy, told as the grid's result. Unlike Step 2, a grid that is missing or cannot be read is a
// failure and nothing is written for it, and so is a file far shorter than its header describes
// (CheckGridFileSize) and a grid its description refuses (GridDescription::refusal). A shorter
// file is painted as far as it goes, with a warning. A grid of more than kBandedGridCells cells
// is painted a band at a time, and asks `stop` (when given) before each band: once it returns
// true the grid ends there, stopped, and nothing of it is put in place. Never throws for the
// grid's own errors: they become the result's message. Any number of threads may convert
// different grids at once. REQUIRES: the PNG library is bound; the settings' range
// (if any) passes CheckColorRange.
GridResult ConvertGrid(const std::string& folder, const std::string& output_folder,
                       const std::string& name, const GridDescription& grid,
                       const RenderSettings& settings, const OutputSettings& output,
                       const std::function<bool()>& stop = {});

// The reason a system error gives, as a user reads it ("Read-only file system").
std::string ReasonText(int system_code);

struct BatchTotals {
  int converted = 0;
  int failed = 0;
  int not_started = 0;  // left when a stop was asked for
  int skipped = 0;      // already done (--skip-done)
  int stopped = 0;      // ended part way when a stop was asked for
  int warnings = 0;     // of those converted, the ones with a warning
};

// The grid `name` of `folder` as done, when its outputs in `output_folder` are complete and
// current for `settings` and `output`:
// every output the grid wants is in place (its PNG whole, its colour table exactly the table
// these settings give, read from the grid when it is painted over its own range, its settings
// record naming exactly these settings), written in order after the grid and its header last
// changed, and no output it does not want is left. The result names the outputs and the range
// as a conversion's would. Empty for anything else, an unreadable grid included.
std::optional<GridResult> OutputsAreCurrent(const std::string& folder,
                                            const std::string& output_folder,
                                            const std::string& name, const GridDescription& grid,
                                            const RenderSettings& settings,
                                            const OutputSettings& output);

// Runs `work` over the items 0 to `count` - 1 on `jobs` threads (at most one per item), taking
// them in order; each thread holds one item at a time. With more than one job, `work` runs
// with a JobShare of `jobs` jobs as its thread's (CurrentJobShare): a thread out of items helps
// the tasks the others post until every item is done, and jobs beyond the items start as
// helpers when the first task is posted. Once `stop` returns true no further item is taken;
// items in hand finish. Returns, when every thread has ended, how many items were taken.
// `work` must not throw (an exception that leaves it ends the program).
std::size_t RunJobs(std::size_t count, int jobs, const std::function<void(std::size_t)>& work,
                    const std::function<bool()>& stop);

// RunJobs for conversions: `report` gets every result with its item as it is done, one at a
// time, on the thread that converted it; an exception from `convert` becomes a failed result
// without a name; a result marked stopped counts as stopped.
BatchTotals RunJobs(std::size_t count, int jobs,
                    const std::function<GridResult(std::size_t)>& convert,
                    const std::function<void(std::size_t, const GridResult&)>& report,
                    const std::function<bool()>& stop);

// The percentiles of the valid samples of every grid in `grids` (named in `folder`), each placed
// in the steps `settings` give it (StepsFor), counted on `jobs` threads: the same range for the
// same grids, on any machine. A grid that cannot be read is left out (its conversion reports
// it). Empty when no grid has a valid sample, or when `stop` returned true before the count was
// whole.
std::optional<ValueRange> CommonPercentileRange(const std::string& folder,
                                                const std::vector<FoundGrid>& grids,
                                                const Percentiles& percentiles,
                                                const RenderSettings& settings, int jobs,
                                                const std::function<bool()>& stop);

// The same over the values the grids hold (a real grid's float32s, exactly), for real grids
// painted by their values.
std::optional<RealRange> CommonPercentileValues(const std::string& folder,
                                                const std::vector<FoundGrid>& grids,
                                                const Percentiles& percentiles,
                                                const RenderSettings& settings, int jobs,
                                                const std::function<bool()>& stop);

// The size of a picture with a colour bar: its margin's columns, its rows.
struct BarPictureSize {
  int margin_width = 0;
  int height = 0;
};

// The widest colour-bar margin and the most rows among the pictures of `grids` (named in
// `folder`, all of one map size), each as its conversion through `settings` would paint it,
// found on `jobs` threads: the size a film's frames take to be of one size. Empty when the
// pictures are all of one size, or when `stop` returned true first. A grid that cannot be read
// is left out (its conversion reports it).
// REQUIRES: settings.legend is LegendStyle::kBar.
std::optional<BarPictureSize> LargestBarPicture(const std::string& folder,
                                                const std::vector<FoundGrid>& grids,
                                                const RenderSettings& settings, int jobs,
                                                const std::function<bool()>& stop);

}  // namespace tavrel
