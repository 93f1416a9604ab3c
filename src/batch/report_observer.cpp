#include "batch/report_observer.h"

namespace tavrel {

ReportObserver::ReportObserver(const BatchPlan& plan, BatchReport& report,
                               std::function<double()> elapsed)
    : plan_(plan), report_(report), elapsed_(std::move(elapsed)) {}

std::string ReportObserver::OutputFolderOf(const FolderPlan& folder) const {
  return plan_.output_dir.empty() ? std::string() : folder.outputs();
}

void ReportObserver::Planned() {
  for (const FolderPlan& folder : plan_.folders) {
    for (const GridResult& done : folder.skipped_grids)
      report_.Grid(folder.folder, done, "skipped", OutputFolderOf(folder));
  }
}

void ReportObserver::GridDone(const FolderPlan& folder, const GridResult& result) {
  report_.Grid(folder.folder, result,
               result.converted ? (result.warning ? "warning" : "converted")
               : result.stopped ? "stopped"
                                : "failed",
               OutputFolderOf(folder));
}

void ReportObserver::RunEnded(const RunEnd& end) {
  report_.Summary(end.totals, elapsed_(), end.interrupted, plan_.failed_folders);
}

}  // namespace tavrel
