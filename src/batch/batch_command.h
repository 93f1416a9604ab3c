#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "batch/batch_convert.h"
#include "batch/shard.h"
#include "film/folder_film.h"
#include "grid/gdal_raster.h"
#include "grid/grid.h"
#include "grid/header_scan.h"
#include "outputs/output_settings.h"
#include "platform/color.h"
#include "platform/errors.h"
#include "render/render_settings.h"

namespace tavrel {

inline constexpr const char* kBatchProgramName = "tavrel-batch";

// Exit codes of tavrel-batch; an interrupt gives 128 + the signal's number (130 for Ctrl-C).
inline constexpr int kExitConverted = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;

// The program's own options: the folders it is given, and what it says around its run (its
// progress, a report, help, version). The run itself never reads them but for `quiet`.
struct ProgramOptions {
  // As given, each without trailing slashes: folders, and files (rasters GDAL reads, or grids).
  std::vector<std::string> folders;
  bool quiet = false;
  std::string report;  // a JSON Lines report's file, "-" for standard output, or empty
  bool help = false;
  bool version = false;
};

// What the run is asked for, as the command line gives it: what is painted, how files are
// written, films and galleries, jobs, ranges, slices and resume. Only the planner reads these
// (PlanBatch, batch_plan.h); the run works from the plan it makes of them.
struct RunOptions {
  bool recursive = false;  // also every folder below them that holds headers or included files
  // Names of files in the folders that are read as rasters through GDAL (--include), as shell
  // patterns; and which bands of each raster become grids (--band, --bands, --variable).
  std::vector<std::string> include;
  RasterRequest raster;
  std::string band_option;  // "--band" or "--bands", when given
  // Every output under this folder, the inputs' paths mirrored (OutputFolders); empty: beside
  // the inputs.
  std::string output_dir;
  ColorValue start_color = RGB(255, 0, 0);  // the window's defaults
  ColorValue end_color = RGB(0, 128, 0);
  bool colors_given = false;  // --start-color or --end-color
  std::string ramp;           // a named ramp, or empty
  bool reverse = false;
  std::string color_file;  // a colour file (gdaldem's or QGIS's), or empty
  bool exact = false;
  bool nearest = false;
  std::optional<ColorValue> no_data_color;  // with its alpha
  // --range in units of 10^-range_decimals: "-0.5,2.25" is -50..225 with 2 decimals.
  std::optional<ValueRange> range;
  int range_decimals = 0;
  std::optional<Percentiles> percentiles;
  bool symmetric = false;
  // What is painted, as the options set it: the title, the legend asked for, the stretch, and
  // whatever else an option sets as it is. The planner starts the run's settings from it and
  // resolves the rest (Planner::RunSettings: the ramp, the no-data colour, the shade, the
  // legend for the shade alone).
  RenderSettings paint;
  bool hillshade = false;  // shaded relief, as `shade` says
  ShadeOptions shade;      // its blend and strength as given (the planner fills in the defaults)
  bool blend_given = false;
  bool shade_strength_given = false;
  std::string shade_option;  // the last shade option given, to name when --hillshade is not
  // How every grid's files are written (the encoder, a thumbnail, the legend's own file): the
  // run's, as the options set them.
  OutputSettings output;
  bool skip_done = false;
  int jobs = 0;  // 0: one per processor
  bool auto_range = false;
  // Integer grids also take a colour file's decimals and, beside real grids, steps of 10^-d (real
  // grids are painted by their values in any case).
  bool real_values = false;
  bool lenient_headers = false;  // also read headers of other blanks or case, or of LF lines
  Shard shard;
  // --shard auto: the slice comes from the scheduler's array task (SliceFromScheduler), which
  // the planner asks; its count as auto/N names it, or 0.
  bool shard_auto = false;
  int shard_auto_count = 0;
  // Also a web page of each folder's pictures (FOLDER/tavrel.html), once the grids are done.
  bool gallery = false;
  FilmOptions film;         // --animate, --fps, --frame-label
  std::string film_option;  // the last film option given, to name when --animate is not
};

// What the command line asks for: the program's options and the run's.
struct BatchOptions : ProgramOptions, RunOptions {};

inline constexpr int kMaxJobs = 256;
inline constexpr int kMostDpi = 100000;

// Reads the arguments after the program's name: each option's value as its kind, then (unless
// --help or --version) the run's options checked together (CheckRunOptions, batch_plan.h) and
// at least one folder. Throws UsageError.
BatchOptions ParseBatchOptions(const std::vector<std::string>& args);

// The topics the options are listed under, in the order kOptionGroups gives.
enum class OptionGroup {
  kInput,     // input and range
  kColours,   // colours
  kLegend,    // legend
  kRelief,    // shaded relief
  kOutputs,   // outputs and encoding
  kFilms,     // films
  kGallery,   // gallery
  kArchive,   // archive and jobs
  kMessages,  // messages
};

struct OptionGroupTitle {
  OptionGroup group;
  const char* title;
};

// Every group in the order --help, the manual page and the reference list them, with its heading.
inline constexpr OptionGroupTitle kOptionGroups[] = {
    {OptionGroup::kInput, "Input and range"},
    {OptionGroup::kColours, "Colours"},
    {OptionGroup::kLegend, "Legend"},
    {OptionGroup::kRelief, "Shaded relief"},
    {OptionGroup::kOutputs, "Outputs and encoding"},
    {OptionGroup::kFilms, "Films"},
    {OptionGroup::kGallery, "Gallery"},
    {OptionGroup::kArchive, "Archive and jobs"},
    {OptionGroup::kMessages, "Messages"},
};

// What a command-line option takes, as a shell completes it.
enum class OptionValue {
  kNone,    // a switch
  kText,    // free text, a number or a colour
  kFile,    // a file's name
  kChoice,  // one of `choices`
};

// An option of the command line as its help, manual page, reference and completion tell it.
struct OptionDescription {
  OptionGroup group = OptionGroup::kInput;
  std::string long_name;   // without "--"
  char short_name = 0;     // 0: none
  std::string value_name;  // "N", "FILE", ...; empty for a switch
  OptionValue value = OptionValue::kNone;
  std::vector<std::string> choices;
  std::string help;     // one line, without a full stop
  std::string details;  // sentences that say more, or empty
};

// Every option ParseBatchOptions takes, in the table's order. With `processors` above 0 the
// help of --jobs names that default ("here 8"), as --help says it on this machine.
std::vector<OptionDescription> BatchOptionDescriptions(int processors = 0);

// A common task as the help, the manual page and the reference show it.
struct BatchExample {
  const char* task;     // what it does, a short sentence without a full stop
  const char* command;  // the command line, one line, as a shell reads it
};

inline constexpr BatchExample kBatchExamples[] = {
    {"Every grid of a folder, on every processor", "tavrel-batch /data/survey"},
    {"Viridis with a colour bar and a title",
     "tavrel-batch --ramp viridis --legend bar --title 'Height ({units})' /data/dem"},
    {"Shaded relief over the terrain ramp", "tavrel-batch --ramp terrain --hillshade /data/dem"},
    {"A film and a web gallery of a series of grids",
     "tavrel-batch --animate mp4 --gallery /data/series"},
    {"Resume a large archive, with a report of the run",
     "tavrel-batch -r --skip-done --report run.jsonl /data/archive"},
};

// Where a batch reports, and how it learns of an interrupt.
struct BatchConsole {
  std::ostream& err;
  bool terminal = false;  // `err` is a terminal: draw a progress bar
  int columns = 80;
  std::function<int()> interrupt_signal;  // 0, or the signal that asked the batch to stop
  int processors = 1;                     // jobs when the options give none
};

}  // namespace tavrel
