#include "batch/batch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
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
#include "batch/output_folders.h"
#include "batch/progress_observer.h"
#include "batch/progress_report.h"
#include "batch/report_observer.h"
#include "film/folder_film.h"
#include "platform/errors.h"
#include "platform/format.h"

namespace tavrel {

namespace {

// Says, once and as soon as an interrupt comes, what the stage in hand does about it (the grids
// in hand are finished, the films or pages in hand left out): the stages only look for it
// between their units (grids, bands, frames, pages' files), and a watch looks every 100 ms
// once started.
class InterruptNotice {
 public:
  InterruptNotice(const BatchConsole& console, ProgressReport& report)
      : console_(console), report_(report) {}
  ~InterruptNotice() {
    if (watch_.joinable()) {
      watch_.request_stop();
      watch_.join();
    }
    Interrupted();  // an interrupt that came as the watch ended
  }

  // Starts the watch.
  void Watch() {
    watch_ = std::jthread([this](std::stop_token end) { WatchUntil(end); });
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
  void WatchUntil(std::stop_token end) {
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
  std::jthread watch_;
};

// The stages after the grids, as the run gives them to its observers.
class Stage final : public RunStage {
 public:
  Stage(InterruptNotice& notice, const std::function<bool()>& stop, ProgressReport& console,
        BatchReport* report)
      : notice_(notice), stop_(stop), console_(console), report_(report) {}

  bool Interrupted() override { return notice_.Interrupted(); }
  const std::function<bool()>& Stop() const override { return stop_; }
  void Enter(const char* notice) override { notice_.Enter(notice); }
  std::ostream& Begin(const char* notice) override {
    console_.Clear();
    notice_.Enter(notice);
    return console_.Lines();
  }
  BatchReport* report() override { return report_; }

 private:
  InterruptNotice& notice_;
  const std::function<bool()>& stop_;
  ProgressReport& console_;
  BatchReport* report_;
};

// Every grid of every folder, in the order one pool takes them: folder by folder, each in list
// order, a film's in natural name order, the order its frames are encoded in.
std::vector<std::pair<const FolderPlan*, std::size_t>> PoolOrder(const BatchPlan& plan) {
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
  return grids;
}

}  // namespace

int RunPlan(const BatchPlan& plan, const ProgramOptions& program, const BatchConsole& console,
            BatchReport* batch_report, const std::vector<RunObserver*>& watchers) {
  const auto started = std::chrono::steady_clock::now();
  const std::function<double()> elapsed = [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  ProgressObserver progress(plan, program.quiet, console, elapsed);
  // Every stage answers an interrupt: its notice at once, the stage stopped at its next unit.
  InterruptNotice notice(console, progress.console());
  const std::function<bool()> interrupted = [&notice] { return notice.Interrupted(); };
  std::optional<ReportObserver> report;
  if (batch_report) report.emplace(plan, *batch_report, elapsed);
  const std::unique_ptr<RunObserver> films =
      plan.film.any() ? FilmObserver(plan, program.quiet, interrupted) : nullptr;
  const std::unique_ptr<RunObserver> gallery =
      plan.gallery ? GalleryObserver(plan, program.quiet) : nullptr;
  // Told in this order: the console first, and after the grids the films' stage, then the pages'.
  std::vector<RunObserver*> observers = {&progress};
  for (RunObserver* observer :
       {static_cast<RunObserver*>(report ? &*report : nullptr), films.get(), gallery.get()}) {
    if (observer) observers.push_back(observer);
  }
  observers.insert(observers.end(), watchers.begin(), watchers.end());

  for (RunObserver* observer : observers) observer->Planned();
  notice.Watch();
  const std::vector<std::pair<const FolderPlan*, std::size_t>> grids = PoolOrder(plan);
  BatchTotals totals = RunJobs(
      grids.size(), plan.asked_jobs,
      [&](std::size_t i) {
        const auto [folder, g] = grids[i];
        OutputSettings output = plan.output;
        std::vector<std::unique_ptr<GridSinks>> sinks;
        for (RunObserver* observer : observers) {
          if (std::unique_ptr<GridSinks> added = observer->AddSinks(*folder, g, output)) {
            sinks.push_back(std::move(added));
          }
        }
        const FoundGrid& grid = folder->grids[g];
        const GridResult result =
            ConvertGrid(folder->folder, folder->outputs(), grid.name, grid.description,
                        folder->settings, output, interrupted);
        for (const std::unique_ptr<GridSinks>& added : sinks) added->Ended(result);
        return result;
      },
      [&](std::size_t i, const GridResult& converted) {
        const auto [folder, g] = grids[i];
        GridResult result = converted;
        result.name = folder->grids[g].name;
        for (RunObserver* observer : observers) observer->GridDone(*folder, result);
      },
      interrupted);
  // From here on lines reach the console whole, whatever the notice writes meanwhile.
  Stage stage(notice, interrupted, progress.console(), batch_report);
  bool made = true;
  for (RunObserver* observer : observers) made = observer->GridsEnded(stage) && made;
  // An interrupt in the films' or the galleries' stage counts as one in the grids'.
  const int signal = console.interrupt_signal();
  RunEnd end{totals, signal != 0};
  for (const FolderPlan& folder : plan.folders) end.totals.skipped += folder.skipped;
  for (RunObserver* observer : observers) observer->RunEnded(end);

  if (signal != 0) return 128 + signal;
  return totals.failed > 0 || !made || !plan.failed_folders.empty() ? kExitSomeFailed
                                                                    : kExitConverted;
}

int RunBatch(const BatchOptions& options, const BatchConsole& console) {
  const auto tell_report = [&](const std::string& why) {
    const std::string name =
        options.report == "-" ? "on standard output" : EscapeControls(Quoted(options.report));
    console.err << kBatchProgramName << ": cannot write the report " << name << ": " << why << '\n'
                << std::flush;
  };
  // An output folder that cannot take the outputs stops the run before anything is written,
  // the report's file included.
  if (!options.output_dir.empty()) {
    if (const std::optional<std::string> why =
            OutputDirProblem(options.output_dir, options.folders)) {
      console.err << kBatchProgramName << ": " << EscapeControls(*why) << '\n' << std::flush;
      return kExitUsage;
    }
  }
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
