#include "batch/progress_observer.h"

#include <ostream>
#include <string>

#include "batch/plan_lines.h"
#include "platform/format.h"
#include "platform/path.h"

namespace tavrel {

namespace {

int GridCount(const BatchPlan& plan) {
  std::size_t grids = 0;
  for (const FolderPlan& folder : plan.folders) grids += folder.grids.size();
  return static_cast<int>(grids);
}

ProgressStyle StyleOf(bool quiet, const BatchConsole& console) {
  return quiet              ? ProgressStyle::kQuiet
         : console.terminal ? ProgressStyle::kBar
                            : ProgressStyle::kLines;
}

}  // namespace

ProgressObserver::ProgressObserver(const BatchPlan& plan, bool quiet, const BatchConsole& console,
                                   std::function<double()> elapsed)
    : plan_(plan),
      quiet_(quiet),
      console_(console),
      progress_(console.err, StyleOf(quiet, console), GridCount(plan), console.columns,
                std::move(elapsed)) {}

void ProgressObserver::Planned() {
  if (!quiet_) {
    for (const std::string& line : PlanLines(plan_)) console_.err << EscapeControls(line) << '\n';
    console_.err << std::flush;
  }
  progress_.Start();
}

void ProgressObserver::GridDone(const FolderPlan& folder, const GridResult& result) {
  BatchTotals& own = folder_totals_[&folder];
  ++(result.converted ? own.converted : result.stopped ? own.stopped : own.failed);
  if (result.converted && result.warning) ++own.warnings;
  if (!plan_.several) {
    progress_.FileDone(result);
    return;
  }
  // With several folders, each line says which folder its grid is of.
  GridResult line = result;
  line.name = JoinPath(folder.folder, result.name);
  progress_.FileDone(line);
}

void ProgressObserver::RunEnded(const RunEnd& end) {
  if (plan_.several && !quiet_) {
    progress_.Clear();
    std::ostream& lines = progress_.Lines();
    for (const FolderPlan& folder : plan_.folders) {
      BatchTotals own = folder_totals_[&folder];
      own.skipped = folder.skipped;
      own.not_started =
          static_cast<int>(folder.grids.size()) - own.converted - own.failed - own.stopped;
      lines << EscapeControls(folder.folder + ": " + FormatCounts(own, end.interrupted)) << '\n';
    }
    for (const auto& [folder, why] : plan_.failed_folders) {
      lines << EscapeControls(folder + ": not converted: " + why) << '\n';
    }
    lines << std::flush;
  }
  progress_.Finish(end.totals, end.interrupted, plan_.several ? "Total: " : "");
}

}  // namespace tavrel
