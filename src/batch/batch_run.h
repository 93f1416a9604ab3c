#pragma once

#include <vector>

#include "batch/batch_command.h"
#include "batch/batch_plan.h"

namespace tavrel {

class BatchReport;  // batch/batch_report.h
class RunObserver;  // batch/run_observer.h

// Step 2 of a plan: one pool of the plan's grids, told to the run's observers (RunObserver):
// its progress and summary on console.err (failures only when `program.quiet`), the JSON
// `report` when given (a line per grid, its films' lines and a summary), the films and the
// galleries the plan asks for, then `watchers` (others who watch, told after those). The plan
// is all the run reads of what was asked. Returns the exit code.
// REQUIRES: the PNG library is bound.
int RunPlan(const BatchPlan& plan, const ProgramOptions& program, const BatchConsole& console,
            BatchReport* report = nullptr, const std::vector<RunObserver*>& watchers = {});

// The command line's run: its report opened, PlanBatch, then RunPlan (help and version are the
// caller's). REQUIRES: as PlanBatch.
int RunBatch(const BatchOptions& options, const BatchConsole& console);

}  // namespace tavrel
