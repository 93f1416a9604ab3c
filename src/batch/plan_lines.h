#pragma once

#include <string>
#include <vector>

#include "batch/batch_plan.h"

namespace tavrel {

// The lines a run reports first, from its plan alone: for one folder, its grids, shard, range,
// colours, jobs and warnings in one line; for several, a line per folder and one for the whole
// run. A folder's notes follow its line.
std::vector<std::string> PlanLines(const BatchPlan& plan);

}  // namespace tavrel
