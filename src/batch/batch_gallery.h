#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "batch/batch_plan.h"
#include "batch/run_observer.h"

namespace tavrel {

// The results of a run's grids, by folder: each grid the run converted, failed or stopped.
using FolderResults = std::map<const FolderPlan*, std::vector<GridResult>>;

// Writes the gallery (--gallery) of every folder of `plan` after its run: each folder's page
// lists the grids this run converted or found done, those that failed with their message, and
// (under --shard) every other grid of the folder whose outputs are current now, by name. Stopped
// grids and grids neither current nor failed here are left out. A folder whose page cannot be
// written is told on `err`, and one that is, unless `quiet`; returns false when any was not.
// Once `stop` says so, the pages not yet put in place are left as they were, and not told.
// REQUIRES: the PNG library is bound.
bool WriteRunGalleries(const BatchPlan& plan, const FolderResults& results, bool quiet,
                       std::ostream& err, const std::function<bool()>& stop = {});

// The galleries of a run as one of its observers: the results of each folder's grids gathered
// as they end, then, once the grids are done and unless the run was interrupted, every folder's
// page written (WriteRunGalleries) on the stage's lines. Returns false from GridsEnded when a
// page could not be written. REQUIRES: as WriteRunGalleries; plan.gallery; `plan` outlives it.
std::unique_ptr<RunObserver> GalleryObserver(const BatchPlan& plan, bool quiet);

}  // namespace tavrel
