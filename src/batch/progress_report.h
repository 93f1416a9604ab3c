#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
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

// What the program says as soon as an interrupt comes: while grids are converted, and in the
// stages after them.
inline constexpr const char* kInterruptNotice =
    "Stopping after the grids in hand (those painted by bands stop at their next band); "
    "interrupt again to quit at once";
inline constexpr const char* kFilmsInterruptNotice =
    "Stopping: the films being made are not put in place (earlier ones stay as they were); "
    "interrupt again to quit at once";
inline constexpr const char* kGalleryInterruptNotice =
    "Stopping: the pages not yet written stay as they were; interrupt again to quit at once";

// Reports a batch's progress on `out` in one style. Any thread; calls do not overlap.
class ProgressReport {
 public:
  // `elapsed` gives the seconds since the batch began.
  ProgressReport(std::ostream& out, ProgressStyle style, int total, int columns,
                 std::function<double()> elapsed);

  // Draws the empty bar (bar style only).
  void Start();
  void FileDone(const GridResult& result);
  // A line of its own between the grids' lines, in every style (the bar drawn again below it,
  // until Clear or Finish).
  void Notice(const std::string& line);
  // Clears the bar (bar style only) for good, so that other lines can follow.
  void Clear();
  // Clears the bar and writes the summary line after `label` (not in quiet style).
  void Finish(const BatchTotals& totals, bool interrupted, const std::string& label = {});

  // A stream for the lines written once the grids are done (films, folders, pages), which
  // reach the report's stream a whole line at a time, never inside a notice another thread
  // writes. One thread at a time.
  std::ostream& Lines() { return lines_; }

 private:
  // Passes whole lines (and what is left at a flush) to the report's stream, under its lock.
  class LineBuffer : public std::streambuf {
   public:
    explicit LineBuffer(ProgressReport& report) : report_(report) {}

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    ProgressReport& report_;
    std::string pending_;
  };

  void DrawBar();
  void ClearBar();

  std::mutex mutex_;
  std::ostream& out_;
  const ProgressStyle style_;
  const int total_;
  const int columns_;
  const std::function<double()> elapsed_;
  int done_ = 0;              // guarded by mutex_
  bool bar_cleared_ = false;  // likewise: the bar is not drawn again
  LineBuffer line_buffer_{*this};
  std::ostream lines_{&line_buffer_};
};

}  // namespace tavrel
