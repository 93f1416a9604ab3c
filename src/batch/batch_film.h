#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "batch/batch_plan.h"
#include "batch/run_observer.h"
#include "film/folder_film.h"

namespace tavrel {

class BatchReport;

// What became of a folder's grids in a run, for its film.
struct FolderOutcome {
  std::vector<std::string> converted;  // grids converted now
  std::vector<std::string> failed;     // grids that failed: left out of the film
};

// The films a run makes while it converts their grids. Any thread; each grid once.
class FilmRun {
 public:
  virtual ~FilmRun() = default;

  // The grid `grid` of `folder` starts, converted with `output`: when the folder's film is
  // made as it goes, its frame's sinks are added to `output`, gathering the grid's picture in
  // its pass, and the frame is handed to the film once the grid ended converted (GridSinks::
  // Ended); a grid that fails, or whose conversion throws (the sinks let go untold), or whose
  // picture is too large to hold as a frame, leaves its frame out. Null for a grid of no film.
  virtual std::unique_ptr<GridSinks> AddSinks(const FolderPlan& folder, std::size_t grid,
                                              OutputSettings& output) = 0;

  // Once the pool has ended: no more frames come; waits for the films' thread and returns what
  // became of each folder's films made as their grids were converted, in the order of
  // FilmTargets. Once.
  virtual std::map<const FolderPlan*, std::vector<FilmOutcome>> End() = 0;
};

// Starts the films of a run whose options ask for films: each folder with a film and grids to
// convert now gets a FilmStream, and one thread of its own encodes them, folder after folder in
// the plan's order (the order the pool takes the grids in; a film's grids are taken in natural
// name order). At most two frames wait in a film's queue; a job whose frame is further ahead
// waits with it. Once `stop` says so, the films stop at their next frame and are not put in
// place. Ending it ends as End does.
// REQUIRES: `plan` and `stop` outlive the films.
std::unique_ptr<FilmRun> StartFilms(const BatchPlan& plan, const std::function<bool()>& stop = {});

// The films `options` asks of `folder`, in the order of FilmForms (apng, webm, mp4): in its
// output folder, named after the folder.
std::vector<FilmTarget> FilmTargets(const FolderPlan& folder, const FilmOptions& options);

// Makes the film (the forms plan.film asks for) of every folder of `plan` that has one, once its
// grids were converted: the frames are its grids converted now or found done, in natural name
// order; a failed grid is left out with a note. A film `made` already tells of (RunFilms::End) is
// told as it is, unless it is to be made again (kRemake). With --skip-done a film whose frames were
// not converted now, and which holds exactly those frames with these options, is left as it is.
// Each film is told on `err` (unless `quiet`, a failure always) and in `report` when given. Returns
// how many films failed. Once `stop` says so, the film in hand stops at its next frame and is not
// put in place (told as stopped), and no other is made or told. One thread.
int MakeFilms(const BatchPlan& plan, bool quiet,
              const std::map<const FolderPlan*, FolderOutcome>& outcomes,
              const std::map<const FolderPlan*, std::vector<FilmOutcome>>& made, std::ostream& err,
              BatchReport* report, const std::function<bool()>& stop = {});

// The films of `folder` (the forms plan.film asks for) that hold now exactly the frames of its
// grids `names` (converted or found done, in any order) with the run's options: those made or
// found done once the films are ended (FilmIsCurrent). Reads the films.
std::vector<FilmTarget> CurrentFilms(const BatchPlan& plan, const FolderPlan& folder,
                                     const std::vector<std::string>& names);

// The films of a run as one of its observers: started as the run starts (StartFilms), each grid
// of a film's folder giving its frame (FilmRun::AddSinks), then, once the grids are done, ended
// and made from the PNGs where they must be (MakeFilms), told on the stage's lines and in its
// report; an interrupt stops them at their next frame. Returns false from GridsEnded when a
// film failed. REQUIRES: as StartFilms; plan.film.any(); `plan` and `stop` outlive it.
std::unique_ptr<RunObserver> FilmObserver(const BatchPlan& plan, bool quiet,
                                          const std::function<bool()>& stop);

}  // namespace tavrel
