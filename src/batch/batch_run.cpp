#include "batch/batch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <variant>

#include "batch/batch_convert.h"
#include "batch/batch_film.h"
#include "batch/batch_gallery.h"
#include "batch/batch_report.h"
#include "batch/plan_lines.h"
#include "batch/progress_report.h"
#include "film/folder_film.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/path.h"

namespace tavrel {

namespace {

// Says, once and as soon as an interrupt comes, what the stage in hand does about it (the grids
// in hand are finished, the films or pages in hand left out): the stages only look for it
// between their units (grids, bands, frames, pages' files), and a watch looks every 100 ms.
class InterruptNotice {
 public:
  InterruptNotice(const BatchConsole& console, ProgressReport& report)
      : console_(console), report_(report), watch_([this](std::stop_token end) { Watch(end); }) {}
  ~InterruptNotice() {
    watch_.request_stop();
    watch_.join();
    Interrupted();  // an interrupt that came as the watch ended
  }

  // The notice an interrupt gets from now on (kInterruptNotice at first).
  void Enter(const char* notice) { notice_.store(notice); }

  // Whether an interrupt came; the first call that finds one tells the notice. Any thread.
  bool Interrupted() {
    if (console_.interrupt_signal() == 0) return false;
    if (!told_.exchange(true)) report_.Notice(notice_.load());
    return true;
  }

 private:
  void Watch(std::stop_token end) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!end.stop_requested() && !Interrupted()) {
      wake.wait_for(lock, end, std::chrono::milliseconds(100), [] { return false; });
    }
  }

  const BatchConsole& console_;
  ProgressReport& report_;
  std::atomic<bool> told_{false};
  std::atomic<const char*> notice_{kInterruptNotice};
  std::jthread watch_;  // last: it starts once the rest is made
};

}  // namespace

int RunPlan(const BatchPlan& plan, const ProgramOptions& program, const BatchConsole& console,
            BatchReport* batch_report) {
  std::ostream& err = console.err;
  if (!program.quiet) {
    for (const std::string& line : PlanLines(plan)) err << EscapeControls(line) << '\n';
    err << std::flush;
  }

  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  // Every grid of every folder, in one pool: folder by folder, each in list order, a film's
  // in natural name order, the order its frames are encoded in.
  std::vector<std::pair<const FolderPlan*, std::size_t>> grids;
  for (const FolderPlan& folder : plan.folders) {
    const std::size_t first = grids.size();
    for (std::size_t g = 0; g < folder.grids.size(); ++g) grids.emplace_back(&folder, g);
    if (folder.film) {
      std::stable_sort(grids.begin() + first, grids.end(), [&folder](auto& a, auto& b) {
        return NaturalLess(folder.grids[a.second].name, folder.grids[b.second].name);
      });
    }
  }
  const ProgressStyle style = program.quiet      ? ProgressStyle::kQuiet
                              : console.terminal ? ProgressStyle::kBar
                                                 : ProgressStyle::kLines;
  ProgressReport report(err, style, static_cast<int>(grids.size()), console.columns, elapsed);
  report.Start();
  if (batch_report) {
    for (const FolderPlan& folder : plan.folders) {
      for (const GridResult& done : folder.skipped_grids) {
        batch_report->Grid(folder.folder, done, "skipped");
      }
    }
  }
  std::map<const FolderPlan*, BatchTotals> folder_totals;  // guarded by RunJobs
  FolderResults folder_results;                            // likewise, for the gallery
  std::map<const FolderPlan*, FolderOutcome> outcomes;     // for the films; likewise
  BatchTotals totals;
  std::map<const FolderPlan*, std::vector<FilmOutcome>> films_made;
  // Every stage answers an interrupt: its notice at once, the stage stopped at its next unit.
  InterruptNotice notice(console, report);
  const std::function<bool()> interrupted = [&notice] { return notice.Interrupted(); };
  // From here on lines reach `err` whole, whatever the notice writes meanwhile.
  std::ostream& lines = report.Lines();
  {
    // Films made as their grids are converted.
    const std::unique_ptr<FilmRun> films =
        plan.film.any() ? StartFilms(plan, interrupted) : nullptr;
    totals = RunJobs(
        grids.size(), plan.asked_jobs,
        [&](std::size_t i) {
          const auto [folder, g] = grids[i];
          const auto convert = [&](const OutputSettings& output) {
            return ConvertGrid(folder->folder, folder->grids[g].name, folder->grids[g].description,
                               folder->settings, output, interrupted);
          };
          return films ? films->Convert(*folder, g, convert) : convert(plan.output);
        },
        [&](std::size_t i, const GridResult& converted) {
          const auto [folder, g] = grids[i];
          GridResult result = converted;
          result.name = folder->grids[g].name;
          BatchTotals& own = folder_totals[folder];
          ++(result.converted ? own.converted : result.stopped ? own.stopped : own.failed);
          if (result.converted && result.warning) ++own.warnings;
          if (plan.gallery) folder_results[folder].push_back(result);
          if (!result.stopped) {
            FolderOutcome& outcome = outcomes[folder];
            (result.converted ? outcome.converted : outcome.failed).push_back(result.name);
          }
          if (batch_report) {
            batch_report->Grid(folder->folder, result,
                               result.converted ? (result.warning ? "warning" : "converted")
                               : result.stopped ? "stopped"
                                                : "failed");
          }
          // With several folders, each line says which folder its grid is of.
          if (plan.several) result.name = JoinPath(folder->folder, result.name);
          report.FileDone(result);
        },
        interrupted);
    if (films) {
      notice.Enter(kFilmsInterruptNotice);  // the grids are done: the films are finished
      films_made = films->End();
    }
  }
  int failed_films = 0;
  if (!interrupted() && plan.film.any()) {
    report.Clear();
    notice.Enter(kFilmsInterruptNotice);
    failed_films =
        MakeFilms(plan, program.quiet, outcomes, films_made, lines, batch_report, interrupted);
  }
  // Then the galleries, before the summary, so that the summary tells an interrupt in any stage.
  // The gallery shows what the run left; an interrupted run leaves it as it was.
  bool gallery_written = true;
  if (plan.gallery && !interrupted()) {
    report.Clear();
    notice.Enter(kGalleryInterruptNotice);
    const BatchConsole page_console{lines, console.terminal, console.columns,
                                    console.interrupt_signal, console.processors};
    gallery_written =
        WriteRunGalleries(plan, folder_results, program.quiet, page_console, interrupted);
  }
  // An interrupt in the films' or the galleries' stage counts as one in the grids'.
  const int signal = console.interrupt_signal();
  BatchTotals all = totals;
  for (const FolderPlan& folder : plan.folders) all.skipped += folder.skipped;
  if (plan.several && !program.quiet) {
    report.Clear();
    for (const FolderPlan& folder : plan.folders) {
      BatchTotals own = folder_totals[&folder];
      own.skipped = folder.skipped;
      own.not_started =
          static_cast<int>(folder.grids.size()) - own.converted - own.failed - own.stopped;
      lines << EscapeControls(folder.folder + ": " + FormatCounts(own, signal != 0)) << '\n';
    }
    for (const auto& [folder, why] : plan.failed_folders) {
      lines << EscapeControls(folder + ": not converted: " + why) << '\n';
    }
    lines << std::flush;
  }
  report.Finish(all, signal != 0, plan.several ? "Total: " : "");
  if (batch_report) batch_report->Summary(all, elapsed(), signal != 0, plan.failed_folders);

  if (signal != 0) return 128 + signal;
  return totals.failed > 0 || failed_films > 0 || !plan.failed_folders.empty() || !gallery_written
             ? kExitSomeFailed
             : kExitConverted;
}

int RunBatch(const BatchOptions& options, const BatchConsole& console) {
  const auto tell_report = [&](const std::string& why) {
    const std::string name =
        options.report == "-" ? "on standard output" : EscapeControls("'" + options.report + "'");
    console.err << kBatchProgramName << ": cannot write the report " << name << ": " << why << '\n'
                << std::flush;
  };
  // The report first: one that cannot be written, or whose name is taken by an input or an
  // output, stops the run before any work.
  std::unique_ptr<BatchReport> report;
  if (!options.report.empty()) {
    if (const std::optional<std::string> why = ReportNameProblem(options.report)) {
      tell_report(*why);
      return kExitUsage;
    }
    try {
      report = std::make_unique<BatchReport>(options.report);
    } catch (const IoError& error) {
      tell_report(ReportFailureText(error));
      return kExitUsage;
    }
  }
  std::variant<BatchPlan, int> planned = PlanBatch(options, console);
  if (const int* exit_code = std::get_if<int>(&planned)) return *exit_code;
  const BatchPlan& plan = std::get<BatchPlan>(planned);
  if (report) {
    std::vector<std::string> folders;
    for (const FolderPlan& folder : plan.folders) folders.push_back(folder.folder);
    for (const auto& [folder, why] : plan.failed_folders) folders.push_back(folder);
    if (const std::optional<std::string> why =
            ReportInputProblem(options.report, folders, options.color_file)) {
      tell_report(*why);
      return kExitUsage;
    }
  }
  int exit_code = RunPlan(plan, options, console, report.get());
  if (report) {
    // After the grids: a report that could not be written fails the run.
    try {
      report->Finish();
    } catch (const IoError& error) {
      tell_report(ReportFailureText(error));
      if (exit_code == kExitConverted) exit_code = kExitSomeFailed;
    }
  }
  return exit_code;
}

}  // namespace tavrel
