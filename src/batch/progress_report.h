#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "batch/batch_convert.h"

namespace tavrel {

enum class ProgressStyle {
  kBar,    // one line redrawn in place, for a terminal
  kLines,  // one line per grid, for logs and pipes
  kQuiet,  // failures only
};

// "M:SS", or "H:MM:SS" from an hour on; whole seconds, rounded down.
std::string FormatDuration(double seconds);

// The progress bar's line for `done` of `total` grids after `seconds`: counts, bar, rate and
// time left, no wider than `columns` - 1.
std::string FormatProgressBar(int done, int total, double seconds, int columns);

// Converted (with how many of them had a warning, when any), skipped (when any), failed, and
// when interrupted the grids stopped part way (when any) and those not started.
std::string FormatCounts(const BatchTotals& totals, bool interrupted);

// The last line of a batch: its counts and seconds.
std::string FormatSummary(const BatchTotals& totals, double seconds, bool interrupted);

// What the program says as soon as an interrupt comes.
inline constexpr const char* kInterruptNotice =
    "Stopping after the grids in hand (those painted by bands stop at their next band); "
    "interrupt again to quit at once";

// Reports a batch's progress on `out` in one style. Any thread; calls do not overlap.
class ProgressReport {
 public:
  // `elapsed` gives the seconds since the batch began.
  ProgressReport(std::ostream& out, ProgressStyle style, int total, int columns,
                 std::function<double()> elapsed);

  // Draws the empty bar (bar style only).
  void Start();
  void FileDone(const GridResult& result);
  // A line of its own between the grids' lines, in every style (the bar drawn again below it).
  void Notice(const std::string& line);
  // Clears the bar (bar style only), so that other lines can follow.
  void Clear();
  // Clears the bar and writes the summary line after `label` (not in quiet style).
  void Finish(const BatchTotals& totals, bool interrupted, const std::string& label = {});

 private:
  void DrawBar();
  void ClearBar();

  std::mutex mutex_;
  std::ostream& out_;
  const ProgressStyle style_;
  const int total_;
  const int columns_;
  const std::function<double()> elapsed_;
  int done_ = 0;  // guarded by mutex_
};

}  // namespace tavrel
