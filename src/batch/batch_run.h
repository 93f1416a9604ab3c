#pragma once

#include "batch/batch_command.h"
#include "batch/batch_plan.h"

namespace tavrel {

class BatchReport;  // batch/batch_report.h

// Step 2 of a plan, with its progress and summary on console.err (failures only when
// `program.quiet`); returns the exit code. The plan is all the run reads of what was asked.
// REQUIRES: the PNG library is bound; a QGuiApplication exists.
// `report`, when given, gets a line per grid and a summary.
int RunPlan(const BatchPlan& plan, const ProgramOptions& program, const BatchConsole& console,
            BatchReport* report = nullptr);

// The command line's run: its report opened, PlanBatch, then RunPlan (help and version are the
// caller's). REQUIRES: as PlanBatch.
int RunBatch(const BatchOptions& options, const BatchConsole& console);

}  // namespace tavrel
