#pragma once

#include "batch/batch_command.h"
#include "batch/batch_plan.h"

namespace tavrel {

class BatchReport;  // batch/batch_report.h

// Step 2 of a plan, with its progress and summary on console.err; returns the exit code.
// REQUIRES: the PNG library is bound; a QGuiApplication exists.
// `report`, when given, gets a line per grid and a summary.
int RunPlan(const BatchPlan& plan, const BatchOptions& options, const BatchConsole& console,
            BatchReport* report = nullptr);

// PlanBatch, then RunPlan (help and version are the caller's).
int RunBatch(const BatchOptions& options, const BatchConsole& console);

}  // namespace tavrel
