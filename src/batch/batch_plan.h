#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "batch/batch_command.h"
#include "batch/batch_convert.h"
#include "batch/shard.h"
#include "film/folder_film.h"
#include "grid/grid.h"
#include "grid/header_scan.h"
#include "outputs/output_settings.h"
#include "render/real_scale.h"
#include "render/render_settings.h"

namespace tavrel {

// One folder of a run: the grids of it that this run converts, and how they are painted.
struct FolderPlan {
  std::string folder;  // the folder's path, as the run names it
  // Where its grids' outputs, film and gallery go (OutputFolders::For): below the run's output
  // folder, or empty for beside its grids; read through outputs().
  std::string output_folder;
  int folder_grids = 0;          // grids the folder lists
  std::vector<FoundGrid> grids;  // of those, the ones this run converts, in list order
  // The run's, with the folder's own range or own-range rule; its range and the whole grids'
  // samples in units of 10^-settings.decimals (PaintDecimals), 0 for whole values.
  RenderSettings settings;
  // The common range of its real grids, painted by their values (settings.values), in the
  // steps they are painted in; none without real grids or a common range.
  std::optional<ScaledRange> real;
  int skipped = 0;  // grids of the slice whose outputs were already done (--skip-done)
  std::vector<GridResult> skipped_grids;  // which, each with its outputs and range
  std::vector<std::string> notes;         // said under its plan line (headers left out or not used)
  bool film = false;  // --animate makes the folder's film (not when its grids differ in size)
  std::string film_refused;  // why --animate cannot make it (its grids differ in size)
  // Of the grids this run converts (files that will be refused as far too short left out), how
  // many will be pictures of more than kLargestWindowPicture bytes, and the largest of them.
  int large_pictures = 0;
  GridFormat largest_picture;
  // What GDAL said of each grid that is a raster's band, by the grid's name (all the folder
  // lists, done ones included): the keys of a film's frame labels.
  std::map<std::string, std::shared_ptr<const RasterInput>> rasters;

  // The folder its outputs go to.
  const std::string& outputs() const { return output_folder.empty() ? folder : output_folder; }
};

// How a run's common ranges are found, as its plan line tells it.
struct RangeChoice {
  bool given = false;                      // --range
  std::optional<Percentiles> percentiles;  // of the valid samples (each grid's with --auto-range)
  bool symmetric = false;                  // widened about zero
};

// What a run will do: its folders, each once, on one pool of jobs, and everything it was asked
// for, checked and resolved. The run's only input: nothing below the planner reads the options.
struct BatchPlan {
  std::vector<FolderPlan> folders;
  OutputSettings output;  // how every grid's files are written
  // Folders that cannot be converted (missing, unreadable, without headers, a bad header), each
  // with why; already told on the console.
  std::vector<std::pair<std::string, std::string>> failed_folders;
  // More than one folder named, or --recursive: lines name each grid's folder, and the summary
  // has a line per folder.
  bool several = false;
  int jobs = 1;  // grids converted at once: the jobs asked for, no more than the grids
  // The jobs asked for (--jobs, or one per processor): those left without a grid help with the
  // bands of a grid too large to paint whole.
  int asked_jobs = 1;
  Shard shard;             // the slice of all the folders' grids this run takes
  std::string shard_task;  // --shard auto: the scheduler's task it is ("Slurm task 3 of 1-16")
  bool skip_done = false;  // grids (and films) found current are left as they are
  RangeChoice range;
  // The no-data colour asked for (--nodata-color) when the colour file's nv entry wins over it.
  std::optional<ColorValue> unused_no_data;
  FilmOptions film;              // the films each folder makes; none when film.any() is false
  bool gallery = false;          // a web page of each folder's pictures, once its grids are done
  bool lenient_headers = false;  // how the folders' headers were read (a gallery reads them again)
  std::string output_dir;        // -o: the folder every output goes under; empty: beside the grids
};

// The decimals a folder's whole grids are painted with: `least` (those of a given range), and,
// when its values are `real` (a range with decimals, or --real-values beside real grids), more
// until the range min..max (1 wide when it is narrower or unknown) spans at least kRealSteps
// steps, while its ends stay well inside 32 bits; at most kMostDecimals. So such a range gets
// more table entries than any ramp has colours, and a table of at most some 10,000 entries
// beyond those `least` asks for. Real grids are painted by their values (RealPaintScale).
int PaintDecimals(double min, double max, int least, bool real);

// A folder's common range as its plan line and its gallery show it: its real grids' when it has
// any, else its whole grids'; none when each grid takes its own.
std::optional<ScaledRange> CommonRange(const FolderPlan& folder);

// Refuses run options that cannot go together (--ramp with --color-file, --range with
// --percentile, a shade option without --hillshade, a film option without --animate, ...):
// throws UsageError saying which and why. The planner's first step, taken as the command line
// is read (ParseBatchOptions), so that a run is refused before it starts anything.
void CheckRunOptions(const RunOptions& options);

// Step 1 and the choices of a run: the plan, or the exit code of a run that cannot start, whose
// reason is written on console.err. Every option is read here and resolved once (the ramp, the
// colour file read and checked, decimals, the legend drawn, jobs, the slice, films, galleries).
// Each folder has its own Step 1 and common range; --shard slices the grids of all of them
// together by their paths below the folders given.
// The legend a run's pictures carry: the one asked for, but none for the shade alone (a grey
// picture whose colours no legend tells). The one place the asked style is resolved: the
// settings, and through them the plan line, each grid's record and whether the run starts Qt's
// drawing module, take it from here.
LegendStyle PlannedLegend(const RunOptions& options);

// REQUIRES: CheckRunOptions(options) passed.
std::variant<BatchPlan, int> PlanBatch(const BatchOptions& options, const BatchConsole& console);

}  // namespace tavrel
