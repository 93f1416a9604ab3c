#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "batch/batch_plan.h"

namespace tavrel {

class BatchReport;

// What became of a folder's grids in a run, for its film.
struct FolderOutcome {
  std::vector<std::string> converted;  // grids converted now
  std::vector<std::string> failed;     // grids that failed: left out of the film
};

// Makes the film of every folder of `plan` that has one, once its grids were converted: the
// frames are its grids converted now or found done, in natural name order; a failed grid is
// left out with a note. With --skip-done a film whose frames were not converted now, and which
// holds exactly those frames with these options, is left as it is. Each film is told on `err`
// (unless quiet, a failure always) and in `report` when given. Returns how many films failed.
// REQUIRES: a QGuiApplication exists. One thread.
int MakeFilms(const BatchPlan& plan, const BatchOptions& options,
              const std::map<const FolderPlan*, FolderOutcome>& outcomes, std::ostream& err,
              BatchReport* report);

}  // namespace tavrel
