#include "batch/batch_film.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "batch/batch_report.h"
#include "batch/progress_report.h"
#include "film/film_stream.h"
#include "film/folder_film.h"
#include "grid/header_scan.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/path.h"

namespace tavrel {

namespace {

// How many frames a film's queue holds at most: a job whose frame is further ahead waits with it,
// so a film of any length holds this many frames, one a job and the one being encoded. One is
// enough: the jobs run ahead of the films' thread, so the next frame is there when it is taken
// (a second one cost 6 MB a standard frame and gained no time in film_bench).
constexpr std::size_t kFramesWaiting = 1;

// A film's line: "<folder>: film 'x.tavrel.apng' <what>".
std::string FilmLine(const std::string& folder, const std::string& path, const std::string& what) {
  return folder + ": film " + Quoted(path) + " " + what;
}

std::string LeftOutText(const std::vector<std::string>& left_out) {
  if (left_out.empty()) return {};
  std::string names;
  for (const std::string& name : left_out) names += (names.empty() ? "" : ", ") + name;
  return "; left out, failed: " + names;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, " in %.1f s", seconds);
  return text;
}

// The header of each grid of `folder`, by the grid's name: the one Step 1 took for it (".doc"
// in any case, as FindGrids chooses), so that a label reads what the conversion read.
std::map<std::string, std::string> HeadersOf(const FolderPlan& folder) {
  const FolderGrids found = FindGrids(
      TryReadFolder(folder.folder).value_or(std::vector<std::string>{}), HeaderNames::kDocAndRdc);
  std::map<std::string, std::string> headers;
  for (std::size_t g = 0; g < found.grids.size(); ++g) {
    headers.emplace(found.grids[g], found.headers[g]);
  }
  return headers;
}

// The frame of the grid `name` of `folder`: its PNG and its header (`headers`, HeadersOf).
FilmFrame FrameOf(const FolderPlan& folder, const std::string& name,
                  const std::map<std::string, std::string>& headers) {
  const std::string grid_path = JoinPath(folder.folder, name);
  const auto header = headers.find(name);
  FilmFrame frame{name, JoinPath(folder.outputs(), name) + ".png",
                  header == headers.end() ? ChangeFileExt(grid_path, HeaderExtensionOf(name))
                                          : JoinPath(folder.folder, header->second)};
  if (const auto raster = folder.rasters.find(name); raster != folder.rasters.end()) {
    frame.keys = raster->second->keys;
  }
  return frame;
}

// The frames of `folder`'s grids `names`, in natural name order.
std::vector<FilmFrame> FramesOf(const FolderPlan& folder, std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), NaturalLess);
  const std::map<std::string, std::string> headers = HeadersOf(folder);
  std::vector<FilmFrame> frames;
  for (const std::string& name : names) frames.push_back(FrameOf(folder, name, headers));
  return frames;
}

}  // namespace

std::vector<FilmTarget> FilmTargets(const FolderPlan& folder, const FilmOptions& options) {
  std::vector<FilmTarget> films;
  for (const FilmForm& form : FilmForms()) {
    if (options.asks(form.format)) {
      films.push_back({form.format, FilmPath(folder.outputs(), form.extension, folder.folder)});
    }
  }
  return films;
}

namespace {

// A film's frame of one grid (GridFrame): its sink added to the grid's outputs, the frame handed
// to the film once the grid is converted, or left out.
class FrameSinks final : public GridSinks {
 public:
  FrameSinks(FilmStream& stream, std::size_t index, OutputSettings& output)
      : frame_(stream, index) {
    output.extra_sinks.push_back(frame_.Sink());
  }

  void Ended(const GridResult& result) override {
    if (result.converted) frame_.Hand();
  }

 private:
  GridFrame frame_;
};

class RunFilms final : public FilmRun {
 public:
  RunFilms(const BatchPlan& plan, const std::function<bool()>& stop);
  ~RunFilms() override { End(); }
  RunFilms(const RunFilms&) = delete;
  RunFilms& operator=(const RunFilms&) = delete;

  std::unique_ptr<GridSinks> AddSinks(const FolderPlan& folder, std::size_t grid,
                                      OutputSettings& output) override;
  std::map<const FolderPlan*, std::vector<FilmOutcome>> End() override;

 private:
  struct Folder {
    std::unique_ptr<FilmStream> stream;
    std::vector<std::size_t> handed;  // the handed-over index of each grid of the folder
  };
  const BatchPlan& plan_;
  const std::function<bool()> stop_;
  std::map<const FolderPlan*, Folder> folders_;
  std::map<const FolderPlan*, std::vector<FilmOutcome>> made_;  // written by the thread
  std::jthread thread_;
};

RunFilms::RunFilms(const BatchPlan& plan, const std::function<bool()>& stop)
    : plan_(plan), stop_(stop) {
  for (const FolderPlan& folder : plan.folders) {
    if (!folder.film || folder.grids.empty()) continue;
    // The grids converted now, in natural name order, are the frames handed over.
    std::vector<std::size_t> converted(folder.grids.size());
    for (std::size_t g = 0; g < converted.size(); ++g) converted[g] = g;
    std::stable_sort(converted.begin(), converted.end(), [&](std::size_t a, std::size_t b) {
      return NaturalLess(folder.grids[a].name, folder.grids[b].name);
    });
    Folder& own = folders_[&folder];
    own.handed.resize(converted.size());
    for (std::size_t i = 0; i < converted.size(); ++i) own.handed[converted[i]] = i;
    // Every frame: those and the grids found done, read from their PNGs.
    std::vector<std::pair<std::string, bool>> names;
    for (const FoundGrid& grid : folder.grids) names.emplace_back(grid.name, true);
    for (const GridResult& done : folder.skipped_grids) names.emplace_back(done.name, false);
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
    const std::map<std::string, std::string> headers = HeadersOf(folder);
    std::vector<FilmFrame> frames;
    std::vector<bool> queued;
    for (const auto& [name, now] : names) {
      frames.push_back(FrameOf(folder, name, headers));
      queued.push_back(now);
    }
    own.stream =
        std::make_unique<FilmStream>(FilmTargets(folder, plan.film), std::move(frames), queued,
                                     plan.film, folder.settings.no_data, kFramesWaiting);
  }
  if (folders_.empty()) return;
  thread_ = std::jthread([this] {
    for (const FolderPlan& folder : plan_.folders) {
      const auto found = folders_.find(&folder);
      if (found == folders_.end()) continue;
      try {
        made_[&folder] = found->second.stream->Write(stop_);
      } catch (const std::exception&) {
        // Not told here: the film is made from the PNGs after the run.
      }
    }
  });
}

std::unique_ptr<GridSinks> RunFilms::AddSinks(const FolderPlan& folder, std::size_t grid,
                                              OutputSettings& output) {
  const auto found = folders_.find(&folder);
  if (found == folders_.end()) return nullptr;
  return std::make_unique<FrameSinks>(*found->second.stream, found->second.handed[grid], output);
}

std::map<const FolderPlan*, std::vector<FilmOutcome>> RunFilms::End() {
  for (auto& [folder, own] : folders_) own.stream->Close();
  if (thread_.joinable()) thread_.join();
  return std::move(made_);
}

}  // namespace

std::unique_ptr<FilmRun> StartFilms(const BatchPlan& plan, const std::function<bool()>& stop) {
  return std::make_unique<RunFilms>(plan, stop);
}

int MakeFilms(const BatchPlan& plan, bool quiet,
              const std::map<const FolderPlan*, FolderOutcome>& outcomes,
              const std::map<const FolderPlan*, std::vector<FilmOutcome>>& made, std::ostream& err,
              BatchReport* report, const std::function<bool()>& stop) {
  int failures = 0;
  for (const FolderPlan& folder : plan.folders) {
    if (!folder.film && folder.film_refused.empty()) continue;
    if (stop && stop()) break;  // the films not yet made are left as they are
    const auto found = outcomes.find(&folder);
    const FolderOutcome none;
    const FolderOutcome& outcome = found == outcomes.end() ? none : found->second;
    std::vector<std::string> names = outcome.converted;
    for (const GridResult& done : folder.skipped_grids) names.push_back(done.name);
    std::vector<std::string> left_out = outcome.failed;
    std::sort(left_out.begin(), left_out.end(), NaturalLess);
    const std::string counted =
        Format(names.size() == 1 ? "%d frame" : "%d frames", {static_cast<int>(names.size())});
    const auto tell = [&](const FilmTarget& film, const char* status, const std::string& what,
                          bool failure) {
      if (!quiet || failure) {
        err << EscapeControls(FilmLine(folder.folder, film.path, what)) << '\n';
      }
      if (report) {
        report->Film(folder.folder, film.path, status, static_cast<int>(names.size()), left_out,
                     failure ? what : LeftOutText(left_out));
      }
    };
    const std::vector<FilmTarget> films = FilmTargets(folder, plan.film);
    if (!folder.film) {
      // A film the plan refused cannot be made: it fails, as a film that failed to be made.
      for (const FilmTarget& film : films) {
        ++failures;
        tell(film, "failed", "not written: " + folder.film_refused, true);
      }
      continue;
    }
    const std::vector<FilmFrame> frames = FramesOf(folder, names);
    // Each film's outcome, told in the order of the forms; none: found done.
    const auto made_now = made.find(&folder);
    std::vector<std::optional<FilmOutcome>> done(films.size());
    std::vector<FilmTarget> to_write;  // from the PNGs
    std::vector<std::size_t> written_at;
    for (std::size_t f = 0; f < films.size(); ++f) {
      if (names.empty()) {
        done[f] = FilmOutcome{FilmOutcome::Status::kFailed, "no grid was converted"};
      } else if (made_now != made.end() && f < made_now->second.size() &&
                 made_now->second[f].status != FilmOutcome::Status::kRemake) {
        done[f] = made_now->second[f];
      } else if (!plan.skip_done || !outcome.converted.empty() ||
                 !FilmIsCurrent(films[f], frames, plan.film)) {
        to_write.push_back(films[f]);
        written_at.push_back(f);
      }
    }
    if (!to_write.empty()) {
      const std::vector<FilmOutcome> written =
          WriteFilms(to_write, frames, plan.film, folder.settings.no_data, stop);
      for (std::size_t w = 0; w < written.size(); ++w) done[written_at[w]] = written[w];
    }
    for (std::size_t f = 0; f < films.size(); ++f) {
      if (!done[f]) {
        tell(films[f], "skipped", "already done: " + counted + LeftOutText(left_out), false);
      } else if (done[f]->status == FilmOutcome::Status::kWritten) {
        tell(films[f], "written",
             "written: " + counted + LeftOutText(left_out) + SecondsText(done[f]->seconds), false);
      } else if (done[f]->status == FilmOutcome::Status::kRemake) {
        tell(films[f], "stopped", "not written: interrupted before its last frame", false);
      } else {
        ++failures;
        tell(films[f], "failed", "not written: " + done[f]->problem, true);
      }
    }
  }
  err << std::flush;
  return failures;
}

std::vector<FilmTarget> CurrentFilms(const BatchPlan& plan, const FolderPlan& folder,
                                     const std::vector<std::string>& names) {
  std::vector<FilmTarget> current;
  if (!folder.film || names.empty()) return current;
  const std::vector<FilmFrame> frames = FramesOf(folder, names);
  for (const FilmTarget& film : FilmTargets(folder, plan.film)) {
    if (FilmIsCurrent(film, frames, plan.film)) current.push_back(film);
  }
  return current;
}

namespace {

class FilmObserverImpl final : public RunObserver {
 public:
  FilmObserverImpl(const BatchPlan& plan, bool quiet, const std::function<bool()>& stop)
      : plan_(plan), quiet_(quiet), stop_(stop) {}

  void Planned() override { films_ = StartFilms(plan_, stop_); }

  std::unique_ptr<GridSinks> AddSinks(const FolderPlan& folder, std::size_t grid,
                                      OutputSettings& output) override {
    return films_->AddSinks(folder, grid, output);
  }

  void GridDone(const FolderPlan& folder, const GridResult& result) override {
    if (result.stopped) return;
    FolderOutcome& outcome = outcomes_[&folder];
    (result.converted ? outcome.converted : outcome.failed).push_back(result.name);
  }

  bool GridsEnded(RunStage& stage) override {
    stage.Enter(kFilmsInterruptNotice);  // the grids are done: the films are finished
    const std::map<const FolderPlan*, std::vector<FilmOutcome>> made = films_->End();
    if (stage.Interrupted()) return true;
    std::ostream& lines = stage.Begin(kFilmsInterruptNotice);
    return MakeFilms(plan_, quiet_, outcomes_, made, lines, stage.report(), stage.Stop()) == 0;
  }

 private:
  const BatchPlan& plan_;
  const bool quiet_;
  const std::function<bool()> stop_;
  std::unique_ptr<FilmRun> films_;
  std::map<const FolderPlan*, FolderOutcome> outcomes_;  // the grids of this run, by folder
};

}  // namespace

std::unique_ptr<RunObserver> FilmObserver(const BatchPlan& plan, bool quiet,
                                          const std::function<bool()>& stop) {
  return std::make_unique<FilmObserverImpl>(plan, quiet, stop);
}

}  // namespace tavrel
