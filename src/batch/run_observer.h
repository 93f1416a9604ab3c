#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>

#include "batch/batch_convert.h"
#include "batch/batch_plan.h"
#include "outputs/output_settings.h"

namespace tavrel {

class BatchReport;  // batch/batch_report.h

// What an observer adds to one grid's conversion (a film's frame): the sinks it put in the
// grid's output settings, fed the picture in the grid's one pass, and what it does once the
// grid is converted. Destroyed on the grid's own job once the grid ended; one that was never
// told the result (the conversion threw) leaves its part out.
class GridSinks {
 public:
  virtual ~GridSinks() = default;
  // The grid ended with `result` (converted, failed or stopped). At most once.
  virtual void Ended(const GridResult& result) = 0;
};

// What the stages after the grids (films, galleries) share with the run: its interrupt and
// the notice an interrupt gets, where their lines go, and the run's report.
class RunStage {
 public:
  virtual ~RunStage() = default;
  // Whether the run was asked to stop; the first call that finds it so tells the notice. Any
  // thread.
  virtual bool Interrupted() = 0;
  // Interrupted, as the work a stage hands on asks it; as long as the stage.
  virtual const std::function<bool()>& Stop() const = 0;
  // An interrupt from now on gets `notice` (kFilmsInterruptNotice, ...).
  virtual void Enter(const char* notice) = 0;
  // Begins the stage's own lines: the progress bar goes for good and an interrupt gets
  // `notice`. Returns where the lines go, each reaching the console whole. One thread.
  virtual std::ostream& Begin(const char* notice) = 0;
  // The run's JSON report, or null.
  virtual BatchReport* report() = 0;
};

// How a run's grids ended, as its last lines tell it.
struct RunEnd {
  BatchTotals totals;        // every grid's, those found done (skipped) included
  bool interrupted = false;  // by a signal, in any stage
};

// One who watches a run: its progress lines, its JSON report, its galleries, its films. Each
// keeps its own state and is told, in the order the run was given them:
// Planned once; for each grid AddSinks as the grid starts (on its job, grids at once) and
// GridDone once it ended (one at a time, in the order grids end); GridsEnded once the pool has
// ended, for what it makes of the grids; RunEnded last.
class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // The plan is made and the grids are about to start.
  virtual void Planned() {}
  // The grid `grid` of `folder` starts, to be converted with `output`: an observer that takes
  // the grid's picture too adds its sinks there, and returns what it does once the grid ended.
  virtual std::unique_ptr<GridSinks> AddSinks(const FolderPlan& /*folder*/, std::size_t /*grid*/,
                                              OutputSettings& /*output*/) {
    return nullptr;
  }
  // A grid ended (`result.name` is its name): converted, failed or stopped.
  virtual void GridDone(const FolderPlan& /*folder*/, const GridResult& /*result*/) {}
  // The pool has ended: every grid is done, or the run was interrupted. Returns false when
  // something the observer makes of the grids failed (the run then exits 1).
  virtual bool GridsEnded(RunStage& /*stage*/) { return true; }
  // Every stage is done.
  virtual void RunEnded(const RunEnd& /*end*/) {}
};

}  // namespace tavrel
