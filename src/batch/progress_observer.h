#pragma once

#include <functional>
#include <map>

#include "batch/batch_command.h"
#include "batch/progress_report.h"
#include "batch/run_observer.h"

namespace tavrel {

// The run's console as one of its observers: the plan lines first (unless quiet), then a line
// per grid or a bar (ProgressReport), and at the end the summary, with a line per folder when
// the run has several. Its ProgressReport is also where the run's interrupt notice and the
// stages' lines go (console()). REQUIRES: `plan` and `console` outlive it.
class ProgressObserver final : public RunObserver {
 public:
  // `elapsed` gives the seconds since the run began.
  ProgressObserver(const BatchPlan& plan, bool quiet, const BatchConsole& console,
                   std::function<double()> elapsed);

  ProgressReport& console() { return progress_; }

  void Planned() override;
  void GridDone(const FolderPlan& folder, const GridResult& result) override;
  void RunEnded(const RunEnd& end) override;

 private:
  const BatchPlan& plan_;
  const bool quiet_;
  const BatchConsole& console_;
  ProgressReport progress_;
  std::map<const FolderPlan*, BatchTotals> folder_totals_;  // for the summary's folder lines
};

}  // namespace tavrel
