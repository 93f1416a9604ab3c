#pragma once

#include <functional>

#include "batch/batch_report.h"
#include "batch/run_observer.h"

namespace tavrel {

// The run's JSON report as one of its observers: a line for each grid found done, then one per
// grid as it ends, then the summary. (A film's lines come from the films, through the stage.)
// REQUIRES: `plan` and `report` outlive it.
class ReportObserver final : public RunObserver {
 public:
  // `elapsed` gives the seconds since the run began.
  ReportObserver(const BatchPlan& plan, BatchReport& report, std::function<double()> elapsed);

  void Planned() override;
  void GridDone(const FolderPlan& folder, const GridResult& result) override;
  void RunEnded(const RunEnd& end) override;

 private:
  // Where the folder's outputs are, for its lines: empty when they are beside its grids.
  std::string OutputFolderOf(const FolderPlan& folder) const;

  const BatchPlan& plan_;
  BatchReport& report_;
  const std::function<double()> elapsed_;
};

}  // namespace tavrel
