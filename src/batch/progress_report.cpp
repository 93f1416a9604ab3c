#include "batch/progress_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/format.h"

namespace tavrel {

namespace {

// Moves to the line's start and clears it.
constexpr const char* kClearLine = "\r\x1b[K";

std::string FixedPoint(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string FormatDuration(double seconds) {
  const long total = seconds > 0 ? static_cast<long>(seconds) : 0;
  const int s = static_cast<int>(total % 60);
  const int m = static_cast<int>(total / 60 % 60);
  const int h = static_cast<int>(std::min<long>(total / 3600, 99999));
  if (h > 0) return Format("%d:%.2d:%.2d", {h, m, s});
  return Format("%d:%.2d", {m, s});
}

std::string FormatProgressBar(int done, int total, double seconds, int columns) {
  const std::string count = Format("%d/%d", {done, total});
  std::string rate = "-- grids/s";
  std::string left = "--:-- left";
  if (done > 0 && seconds > 0) {
    const double per_second = done / seconds;
    rate = FixedPoint(per_second) + " grids/s";
    left = FormatDuration((total - done) / per_second) + " left";
  }
  const std::string tail = "  " + rate + "  " + left;
  // Count, " [", bar, "]", tail, and one column spare so the line never wraps.
  const int room = columns - 1 - static_cast<int>(count.size() + 3 + tail.size());
  if (room < 10) return (count + tail).substr(0, std::max(columns - 1, 0));
  const int width = std::min(room, 40);
  const int filled = total > 0 ? static_cast<int>(static_cast<long long>(width) * done / total) : 0;
  return count + " [" + std::string(filled, '#') + std::string(width - filled, '-') + "]" + tail;
}

std::string FormatCounts(const BatchTotals& totals, bool interrupted) {
  std::string text = Format("%d converted", {totals.converted});
  if (totals.warnings > 0) {
    text += Format(totals.warnings == 1 ? " (%d with a warning)" : " (%d with warnings)",
                   {totals.warnings});
  }
  if (totals.skipped > 0) text += Format(", %d skipped", {totals.skipped});
  text += Format(", %d failed", {totals.failed});
  if (interrupted && totals.stopped > 0) text += Format(", %d stopped", {totals.stopped});
  if (interrupted) text += Format(", %d not started", {totals.not_started});
  return text;
}

std::string FormatSummary(const BatchTotals& totals, double seconds, bool interrupted) {
  return (interrupted ? "Interrupted: " : "") + FormatCounts(totals, interrupted) + ", " +
         FixedPoint(seconds) + " s";
}

ProgressReport::ProgressReport(std::ostream& out, ProgressStyle style, int total, int columns,
                               std::function<double()> elapsed)
    : out_(out), style_(style), total_(total), columns_(columns), elapsed_(std::move(elapsed)) {}

void ProgressReport::Start() {
  const std::lock_guard lock(mutex_);
  if (style_ == ProgressStyle::kBar) DrawBar();
}

void ProgressReport::FileDone(const GridResult& result) {
  const std::lock_guard lock(mutex_);
  ++done_;
  const std::string verdict = result.converted ? "converted "
                              : result.stopped ? "stopped "
                                               : "failed ";
  // Names and messages come from the folder: escaped, so that none can drive the terminal.
  const std::string line =
      EscapeControls(verdict + result.name + (result.message.empty() ? "" : ": " + result.message));
  switch (style_) {
    case ProgressStyle::kLines: {
      // Counts right-aligned to the total's width, so the names line up.
      std::string done = std::to_string(done_);
      const std::string total = std::to_string(total_);
      if (done.size() < total.size()) done.insert(0, total.size() - done.size(), ' ');
      out_ << '[' << done << '/' << total << "] " << line << '\n' << std::flush;
      break;
    }
    case ProgressStyle::kBar:
      if (!result.converted || !result.message.empty()) out_ << kClearLine << line << '\n';
      DrawBar();
      break;
    case ProgressStyle::kQuiet:
      if (!result.converted && !result.stopped) out_ << line << '\n' << std::flush;
      break;
  }
}

void ProgressReport::Notice(const std::string& line) {
  const std::lock_guard lock(mutex_);
  if (style_ == ProgressStyle::kBar) {
    out_ << kClearLine << line << '\n';
    if (bar_cleared_) {
      out_ << std::flush;
    } else {
      DrawBar();
    }
    return;
  }
  out_ << line << '\n' << std::flush;
}

void ProgressReport::Clear() {
  const std::lock_guard lock(mutex_);
  ClearBar();
  bar_cleared_ = true;
}

ProgressReport::LineBuffer::int_type ProgressReport::LineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  if (pending_.back() == '\n') sync();
  return c;
}

int ProgressReport::LineBuffer::sync() {
  const std::lock_guard lock(report_.mutex_);
  report_.out_ << pending_ << std::flush;
  pending_.clear();
  return report_.out_ ? 0 : -1;
}

void ProgressReport::ClearBar() {
  if (style_ == ProgressStyle::kBar) out_ << kClearLine << std::flush;
}

void ProgressReport::Finish(const BatchTotals& totals, bool interrupted, const std::string& label) {
  const std::lock_guard lock(mutex_);
  ClearBar();
  bar_cleared_ = true;
  if (style_ != ProgressStyle::kQuiet) {
    out_ << label << FormatSummary(totals, elapsed_(), interrupted) << '\n';
  }
  out_ << std::flush;
}

void ProgressReport::DrawBar() {
  out_ << kClearLine << FormatProgressBar(done_, total_, elapsed_(), columns_) << std::flush;
}

}  // namespace tavrel
