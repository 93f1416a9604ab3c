#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "batch/batch_convert.h"
#include "batch/header_scan.h"
#include "batch/shard.h"
#include "platform/color.h"
#include "render/grid.h"
#include "render/output_settings.h"
#include "render/render_settings.h"

namespace tavrel {

class BatchReport;  // batch/batch_report.h

inline constexpr const char* kBatchProgramName = "tavrel-batch";

// Exit codes of tavrel-batch; an interrupt gives 128 + the signal's number (130 for Ctrl-C).
inline constexpr int kExitConverted = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;

// What the command line asks for.
struct BatchOptions {
  std::vector<std::string> folders;         // as given, each without trailing slashes
  bool recursive = false;                   // also every folder below them that holds headers
  ColorValue start_color = RGB(255, 0, 0);  // the window's defaults
  ColorValue end_color = RGB(0, 128, 0);
  bool colors_given = false;  // --start-color or --end-color
  std::string ramp;           // a named ramp, or empty
  bool reverse = false;
  std::string color_file;  // a gdaldem colour file, or empty
  ColorFileMode color_file_mode = ColorFileMode::kInterpolate;
  bool exact = false;
  bool nearest = false;
  std::optional<ColorValue> no_data_color;  // with its alpha
  std::optional<ValueRange> range;
  std::optional<Percentiles> percentiles;
  bool symmetric = false;
  std::string title;
  LegendStyle legend = LegendStyle::kClassic;
  bool legend_file = false;  // also NAME.img.legend.png
  Stretch stretch = Stretch::kLinear;
  PngCompression compression = PngCompression::kDefault;
  int thumbnail = 0;  // the thumbnail's longer side; 0: none
  bool skip_done = false;
  std::string report;  // a JSON Lines report's file, "-" for standard output, or empty
  int jobs = 0;        // 0: one per processor
  bool auto_range = false;
  Shard shard;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

inline constexpr int kMaxJobs = 256;

// A command line that cannot be run; the message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. Throws UsageError.
BatchOptions ParseBatchOptions(const std::vector<std::string>& args);

// What a command-line option takes, as a shell completes it.
enum class OptionValue {
  kNone,    // a switch
  kText,    // free text, a number or a colour
  kFile,    // a file's name
  kChoice,  // one of `choices`
};

// An option of the command line as a shell's completion knows it.
struct OptionName {
  std::string long_name;  // without "--"
  char short_name = 0;    // 0: none
  OptionValue value = OptionValue::kNone;
  std::vector<std::string> choices;
};

// Every option ParseBatchOptions takes, in the order --help lists them.
std::vector<OptionName> BatchOptionNames();

// The text of --help; `processors` is the default number of jobs.
std::string BatchHelpText(int processors);

// Where a batch reports, and how it learns of an interrupt.
struct BatchConsole {
  std::ostream& err;
  bool terminal = false;  // `err` is a terminal: draw a progress bar
  int columns = 80;
  std::function<int()> interrupt_signal;  // 0, or the signal that asked the batch to stop
  int processors = 1;                     // jobs when the options give none
};

// One folder of a run: the grids of it that this run converts, and how they are painted.
struct FolderPlan {
  std::string folder;            // the folder's path, as the run names it
  int folder_grids = 0;          // grids the folder lists
  std::vector<FoundGrid> grids;  // of those, the ones this run converts, in list order
  RenderSettings settings;       // the run's, with the folder's own range or own-range rule
  int skipped = 0;               // grids of the slice whose outputs were already done (--skip-done)
  std::vector<GridResult> skipped_grids;  // which, each with its outputs and range
  std::vector<std::string> notes;         // said under its plan line (headers left out)
  // Of the grids this run converts (files that will be refused as far too short left out), how
  // many will be pictures of more than kLargestWindowPicture bytes, and the largest of them.
  int large_pictures = 0;
  GridFormat largest_picture;
};

// What a run will do: its folders, each once, on one pool of jobs.
struct BatchPlan {
  std::vector<FolderPlan> folders;
  OutputSettings output;  // how every grid's files are written
  // Folders that cannot be converted (missing, unreadable, without headers, a bad header), each
  // with why; already told on the console.
  std::vector<std::pair<std::string, std::string>> failed_folders;
  // More than one folder named, or --recursive: lines name each grid's folder, and the summary
  // has a line per folder.
  bool several = false;
  int jobs = 1;
};

// Step 1 and the choices of a run: the plan, or the exit code of a run that cannot start, whose
// reason is written on console.err. Each folder has its own Step 1 and common range; --shard
// slices the grids of all of them together by their paths below the folders given.
std::variant<BatchPlan, int> PlanBatch(const BatchOptions& options, const BatchConsole& console);

// The lines a run reports first: for one folder, its grids, shard, range, colours, jobs and
// warnings in one line; for several, a line per folder and one for the whole run. A folder's
// notes follow its line.
std::vector<std::string> PlanLines(const BatchPlan& plan, const BatchOptions& options);

// Step 2 of a plan, with its progress and summary on console.err; returns the exit code.
// REQUIRES: the PNG library is bound; a QGuiApplication exists.
// `report`, when given, gets a line per grid and a summary.
int RunPlan(const BatchPlan& plan, const BatchOptions& options, const BatchConsole& console,
            BatchReport* report = nullptr);

// PlanBatch, then RunPlan (help and version are the caller's).
int RunBatch(const BatchOptions& options, const BatchConsole& console);

}  // namespace tavrel
