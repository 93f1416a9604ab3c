/*
 * Builds one gallery record per planned folder from the run's results and a fresh look at the
 * folder, then has the pages written and tells how each went. The observer at the end gathers
 * results under their folder's address in the plan as grids end, and hands them on once all grids
 * are done. Names tie everything together: a grid's entry, raster details and units are each
 * looked up by its file name. The page is therefore assembled in a fixed order: entries first,
 * then rasters, sorting, units, the title and the films.
 */
#include "batch/batch_gallery.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <utility>

#include "batch/batch_command.h"
#include "batch/batch_film.h"
#include "batch/progress_report.h"
#include "gallery/gallery.h"
#include "grid/header_scan.h"
#include "outputs/settings_description.h"
#include "platform/format.h"
#include "platform/path.h"
#include "render/grid_renderer.h"

namespace tavrel {

namespace {

GalleryGrid GalleryEntry(const GridResult& result, GalleryStatus status) {
  GalleryGrid grid;
  grid.name = result.name;
  grid.status = status;
  grid.message = result.message;
  grid.range = result.range;
  grid.scale = result.scale;
  return grid;
}

GalleryFolder FolderGallery(const FolderPlan& folder, const std::vector<GridResult>& results,
                            const BatchPlan& plan) {
  GalleryFolder gallery;
  gallery.folder = folder.folder;
  gallery.output = folder.outputs();
  // A folder with real grids gives their scale even when it holds whole grids too. Where each grid
  // has its own range there is no common one, and both fields keep their defaults.
  if (const std::optional<ScaledRange> common = CommonRange(folder)) {
    gallery.range = common->range;
    gallery.scale = common->scale;
  }
  const SettingsDescription settings = DescribeSettings(folder.settings, plan.output);
  gallery.ramp = settings.painted.ramp;
  gallery.stretch = settings.painted.stretch;
  gallery.legend = settings.painted.legend;
  // Entries leave this map as they are listed, so no grid appears twice. emplace keeps the first
  // entry of a name: a grid found done stays so.
  std::unordered_map<std::string, GalleryGrid> known;
  for (const GridResult& done : folder.skipped_grids) {
    known.emplace(done.name, GalleryEntry(done, GalleryStatus::kDone));
  }
  for (const GridResult& result : results) {
    // A stopped grid has neither a picture nor a reason for failing, so it gets no entry.
    if (result.stopped) continue;
    known.emplace(result.name, GalleryEntry(result, result.converted ? GalleryStatus::kConverted
                                                                     : GalleryStatus::kFailed));
  }
  // Every grid of the folder, each slice's alike.
  std::vector<FoundGrid> grids;
  // When the scan throws or finds nothing, the list stays empty and the grids still in the plan
  // are listed by the later loop over them.
  std::optional<FolderScan> scan;
  try {
    scan = ScanFolder(folder.folder, plan.lenient_headers);
  } catch (const std::exception&) {
  }
  if (scan) grids = std::move(scan->grids);
  for (FoundGrid& grid : grids) {
    if (auto it = known.find(grid.name); it != known.end()) {
      gallery.grids.push_back(std::move(it->second));
      known.erase(it);
      continue;
    }
    // Without slices, a grid unknown here was stopped or appeared after planning, and is left out.
    if (plan.shard.count <= 1) continue;
    // Another slice's grid: listed when its outputs are current now.
    try {
      if (const std::optional<GridResult> done =
              OutputsAreCurrent(folder.folder, folder.outputs(), grid.name, grid.description,
                                folder.settings, plan.output)) {
        GridResult named = *done;
        // The rasters and units below are found by this name.
        named.name = grid.name;
        gallery.grids.push_back(GalleryEntry(named, GalleryStatus::kDone));
      }
    } catch (const std::exception&) {
    }
  }
  // Grids of the run the folder no longer lists (removed since) are listed all the same.
  for (const FoundGrid& grid : folder.grids) {
    if (auto it = known.find(grid.name); it != known.end()) {
      gallery.grids.push_back(std::move(it->second));
      known.erase(it);
    }
  }
  // Points into the plan's grids, which stay unchanged while this runs.
  std::unordered_map<std::string, const GridDescription*> rasters;
  for (const FoundGrid& grid : folder.grids) {
    if (grid.description.raster) rasters.emplace(grid.name, &grid.description);
  }
  for (GalleryGrid& grid : gallery.grids) {
    if (auto it = rasters.find(grid.name); it != rasters.end()) grid.raster = *it->second;
  }
  // By name, as people look for them: the folder's own order is the file system's.
  std::stable_sort(gallery.grids.begin(), gallery.grids.end(),
                   [](const GalleryGrid& a, const GalleryGrid& b) { return a.name < b.name; });
  // The bar's heading as the pictures' bars have it, when their grids name the same units.
  std::unordered_map<std::string, std::string> units;
  // as_const gives both pointers one type, as the braced list needs. The scan's units win over the
  // plan's, since emplace keeps the first.
  for (const std::vector<FoundGrid>* list : {&std::as_const(grids), &folder.grids}) {
    for (const FoundGrid& grid : *list) units.emplace(grid.name, grid.description.units);
  }
  std::vector<std::string> shown;  // the grids with a picture
  for (const GalleryGrid& grid : gallery.grids) {
    if (grid.status != GalleryStatus::kFailed) shown.push_back(grid.name);
  }
  bool first = true;
  for (const std::string& name : shown) {
    const auto it = units.find(name);
    // One branch is a temporary, so the conditional yields a copy, which the reference keeps alive
    // for this pass.
    const std::string& these = it == units.end() ? std::string() : it->second;
    if (first) gallery.units = these;
    // Units "m", "m", "ft" set "m" at the first grid and clear it at the third; the break keeps it
    // empty.
    if (these != gallery.units) {
      gallery.units.clear();
      break;
    }
    first = false;
  }
  gallery.title = LegendTitle(folder.settings.title, gallery.units);
  // The films the run made of these pictures, or found current.
  if (plan.film.any()) {
    for (const FilmTarget& film : CurrentFilms(plan, folder, shown)) {
      gallery.films.push_back(std::filesystem::path(film.path).filename().string());
    }
  }
  return gallery;
}

}  // namespace

// Records, outcomes and the plan's folders share one index, so every folder gets a record, even
// one without results.
bool WriteRunGalleries(const BatchPlan& plan, const FolderResults& results, bool quiet,
                       std::ostream& err, const std::function<bool()>& stop) {
  std::vector<GalleryFolder> folders;
  static const std::vector<GridResult> kNone;
  for (const FolderPlan& folder : plan.folders) {
    const auto it = results.find(&folder);
    folders.push_back(FolderGallery(folder, it == results.end() ? kNone : it->second, plan));
  }
  const std::vector<GalleryOutcome> outcomes = WriteGalleries(folders, plan.asked_jobs, stop);
  bool written = true;
  for (std::size_t f = 0; f < folders.size(); ++f) {
    if (outcomes[f].written) {
      if (!quiet) {
        err << "Gallery: " << EscapeControls(JoinPath(plan.folders[f].outputs(), kGalleryPage))
            << '\n';
      }
    } else if (!outcomes[f].stopped) {
      // Told even when quiet. A stopped page gets no line and does not turn the return value
      // false.
      err << kBatchProgramName << ": " << EscapeControls(outcomes[f].problem) << '\n';
      written = false;
    }
  }
  err << std::flush;
  return written;
}

namespace {

class GalleryObserverImpl final : public RunObserver {
 public:
  GalleryObserverImpl(const BatchPlan& plan, bool quiet) : plan_(plan), quiet_(quiet) {}

  void GridDone(const FolderPlan& folder, const GridResult& result) override {
    // Nothing here locks the map, so calls must not overlap.
    results_[&folder].push_back(result);
  }

  // The gallery shows what the run left; an interrupted run leaves it as it was.
  bool GridsEnded(RunStage& stage) override {
    // An interrupt is not a gallery failure, hence true.
    if (stage.Interrupted()) return true;
    std::ostream& lines = stage.Begin(kGalleryInterruptNotice);
    return WriteRunGalleries(plan_, results_, quiet_, lines, stage.Stop());
  }

 private:
  const BatchPlan& plan_;
  const bool quiet_;
  FolderResults results_;
};

}  // namespace

std::unique_ptr<RunObserver> GalleryObserver(const BatchPlan& plan, bool quiet) {
  return std::make_unique<GalleryObserverImpl>(plan, quiet);
}

}  // namespace tavrel
