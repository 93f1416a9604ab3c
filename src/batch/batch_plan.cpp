// Planning a tavrel-batch run: which folders, Step 1 of each, the range each is painted over,
// the slice of the grids this run takes, and which of them are done already.
#include "batch/batch_plan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "batch/batch_command.h"
#include "batch/batch_convert.h"
#include "batch/output_folders.h"
#include "batch/raster_inputs.h"
#include "batch/scheduler_shard.h"
#include "convert/grid_refusal.h"
#include "draw/painter.h"
#include "grid/header_scan.h"
#include "outputs/color_table_file.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/output_set.h"
#include "render/color_file.h"
#include "render/color_ramp.h"
#include "render/grid_renderer.h"
#include "render/legend.h"
#include "render/named_ramps.h"
#include "render/real_scale.h"
#include "render/sample_histogram.h"

namespace tavrel {

namespace {

// Starts Qt's drawing module on this thread, the main one, when the run `draws` what only it
// draws, before any job of the plan or the run does: Qt starts here, and its fonts load while
// Step 1 reads the headers and the first grids are painted. Where it cannot be loaded, each
// drawing that needs it fails saying why.
void StartDrawing(bool draws) {
  if (!draws || DrawModuleLoaded()) return;
  try {
    LoadDrawModule();
  } catch (const ConvertError&) {
  }
}

std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// The decimals a colour file's values need (those given as numbers, not percentages): the
// fewest, up to kMostDecimals, that hold each of them whole.
int ColorFileDecimals(const ColorFile& file) {
  int decimals = 0;
  for (const ColorFile::Entry& entry : file.entries()) {
    if (entry.percent || !std::isfinite(entry.value)) continue;
    while (decimals < kMostDecimals) {
      const double scaled = entry.value * DecimalScale(decimals);
      if (std::abs(scaled - std::nearbyint(scaled)) <= 1e-6 * std::max(1.0, std::abs(scaled))) {
        break;
      }
      ++decimals;
    }
  }
  return decimals;
}

// `range`, in units of 10^-from, in units of 10^-to (to >= from). Throws RangeError when it
// leaves 32 bits.
ValueRange RescaledRange(const ValueRange& range, int from, int to) {
  std::int64_t min = range.min;
  std::int64_t max = range.max;
  for (int i = from; i < to; ++i) {
    min *= 10;
    max *= 10;
    if (min < INT32_MIN + 1 || max > INT32_MAX) {
      throw RangeError("The range " + DecimalText(range.min, from) + " to " +
                       DecimalText(range.max, from) + " is too wide to paint with " +
                       std::to_string(to) + " decimals");
    }
  }
  return ValueRange{static_cast<std::int32_t>(min), static_cast<std::int32_t>(max)};
}

// `range` (in units of 10^-decimals) as a run paints it: about zero when `symmetric` asks, then
// checked by CheckColorRange and CheckStretchRange. Throws RangeError, saying why, for a range
// that cannot be painted.
ValueRange RunRange(ValueRange range, bool symmetric, Stretch stretch, int decimals) {
  if (symmetric) {
    const std::optional<ValueRange> about_zero = SymmetricRange(range);
    if (!about_zero) {
      throw RangeError(
          Format("The range about zero that holds %d to %d is too wide", {range.min, range.max}));
    }
    range = *about_zero;
  }
  CheckColorRange(range.min, range.max);
  const ValueScale scale{decimals, 0};
  CheckStretchRange(stretch, scale.Value(range.min), scale.Value(range.max));
  return range;
}

// A folder to convert: its path, the command-line folder that names its grids for --shard, and
// its path below that folder ("" for that folder itself). The naming folder is the outermost
// command-line folder whose walk reaches it (the least name, of names of the same folder), so
// that a grid has one name however the folders are given and in whatever order; `walk` is the
// walk that names it.
struct FolderTarget {
  std::string path;
  std::string argument;
  std::string below;
  std::size_t walk = 0;
  // The files of it named on the command line, its only grids; empty for a folder given.
  std::vector<std::string> files = {};
};

// A folder's grid as --shard names it: its path below the command-line folder, then (after a
// NUL, which sorts first and no name holds) that folder, so that two folders given with grids of
// the same names are told apart in any order.
std::string ShardName(const FolderTarget& target, const std::string& grid) {
  return (target.below.empty() ? grid : target.below + "/" + grid) + '\0' + target.argument;
}

// The system refuses paths of PATH_MAX bytes or more, its end included.
bool PathTooLong(const std::string& path) { return path.size() >= PATH_MAX; }

std::string PathTooLongText(const std::string& folder) {
  return Format(
      "the path of the folder %s is longer than the system allows (%d bytes): neither "
      "it nor the folders below it can be converted",
      {Quoted(folder), PATH_MAX});
}

// Whether the folder's grids make a film (one size for all); why not in a note.
void FilmNote(FolderPlan& plan, const std::vector<FoundGrid>& grids) {
  std::vector<std::pair<std::string, std::pair<int, int>>> sizes;
  for (const FoundGrid& grid : grids) {
    if (!grid.description.refusal.empty()) continue;  // refused: never a frame
    sizes.push_back({grid.name, {grid.description.format.width, grid.description.format.height}});
  }
  if (const std::optional<std::string> why = MixedSizes(sizes)) {
    plan.notes.push_back("no film: " + *why + " (their PNGs are still written)");
    plan.film_refused = *why;
    return;
  }
  plan.film = !grids.empty();
}

// Plans a run; one object per run, so that its steps share what they need.
class Planner {
 public:
  Planner(const BatchOptions& options, const BatchConsole& console)
      : options_(options),
        console_(console),
        jobs_(options.jobs > 0 ? options.jobs : std::max(console.processors, 1)) {}

  std::variant<BatchPlan, int> Plan();

 private:
  bool Interrupted() const { return console_.interrupt_signal() != 0; }
  // Tells a problem on the console.
  void Tell(const std::string& message) const {
    console_.err << kBatchProgramName << ": " << EscapeControls(message) << '\n' << std::flush;
  }
  // Tells why `folder` cannot be converted, and keeps it for the summary.
  void FolderFails(const std::string& folder, const std::string& why) {
    Tell(why);
    plan_.failed_folders.emplace_back(folder, why);
  }

  std::vector<FolderTarget> ListFolders();
  // Returns how many folders with headers the walk found, those of earlier walks it took over
  // included.
  std::size_t AddFoldersBelow(const std::string& argument, std::set<std::string>& seen,
                              std::vector<FolderTarget>& targets);
  // The folder `identity`, named again by `argument`: when it is the top of a walk, the least
  // of its names names its grids.
  void NamedAgain(const std::string& identity, const std::string& argument,
                  std::vector<FolderTarget>& targets);
  // The folders of walk `from` go to walk `to`, whose `argument` reaches `from`'s top as `below`.
  // Returns how many.
  static std::size_t TakeOverWalk(std::size_t from, std::size_t to, const std::string& argument,
                                  const std::string& below, std::vector<FolderTarget>& targets);
  // What every folder is painted with, but its range: the ramp, the no-data colour, the title.
  RenderSettings RunSettings() const;
  // The folder's own Step 1 and settings (the run's and the folder's range), over all its
  // grids; none when it fails (told).
  std::optional<FolderPlan> PlanFolder(const FolderTarget& target);
  // The files of `target` read through GDAL: those named, or those --include matches, but for
  // the grids and headers of `scan`. Throws IoError when the folder cannot be read.
  std::vector<std::string> RasterNames(const FolderTarget& target,
                                       const std::optional<FolderScan>& scan) const;
  // A file named on the command line: a target of its folder's, with the other files named in
  // the same folder; a file named before under any name is left out.
  void AddFileTarget(const std::string& argument, std::vector<FolderTarget>& targets);
  // The common range of `plan`'s grids from the headers `scan` read, a given range or their
  // percentiles: whole grids' as always, real grids' in their values. False when the folder
  // fails (told) or the run is interrupted; throws RangeError for a range that cannot be
  // painted.
  bool PlanCommonRange(const std::string& folder, const FolderScan& scan, bool has_whole,
                       bool has_real, FolderPlan& plan);
  // `targets`: the target of each planned folder, in the same order.
  void TakeShard(const std::vector<FolderTarget>& targets);
  // Leaves out of `targets` the files named on the command line that a folder given converts
  // too (the same file, by its identity), so that each is converted once, as the folder's; a
  // target left without files goes.
  void DropFilesOfFolders(std::vector<FolderTarget>& targets) const;
  void SkipDone();
  // Makes the output folder of each folder that writes something (-o), leaving out, as failed,
  // a folder whose output folder cannot be made or is a folder of the run's inputs.
  void MakeOutputFolders();
  // Counts each folder's pictures over kLargestWindowPicture, for the plan line.
  void FindLargePictures();

  const BatchOptions& options_;
  const BatchConsole& console_;
  const int jobs_;
  std::shared_ptr<const ColorFile> color_file_;
  int color_file_decimals_ = 0;            // the decimals its values need (ColorFileDecimals)
  std::optional<ValueRange> given_range_;  // --range, made symmetric when asked
  RenderSettings settings_;                // the run's, built once: RunSettings()
  BatchPlan plan_;
  // The identity of the top folder of each walk that no later walk has reached, and that walk.
  std::map<std::string, std::size_t> walk_tops_;
  std::size_t walks_ = 0;
  OutputFolders outputs_;                       // where each folder's outputs go
  std::optional<std::string> output_identity_;  // the output folder's, when it exists: not read
  std::set<std::string> named_files_;  // the identities of the files named on the command line
};

// The folders of the command line, each once however it is named; those that cannot be used
// are told and kept as failed.
std::vector<FolderTarget> Planner::ListFolders() {
  std::vector<FolderTarget> targets;
  std::set<std::string> seen;  // folder identities
  for (const std::string& argument : options_.folders) {
    if (PathTooLong(argument)) {
      FolderFails(argument, PathTooLongText(argument));
      continue;
    }
    const std::optional<std::string> identity = FolderIdentity(argument);
    if (!identity) {
      if (FileExists(argument)) {
        AddFileTarget(argument, targets);
      } else if (const std::optional<std::string> refused = RefusedRasterPath(argument);
                 refused && !refused->ends_with("does not exist")) {
        FolderFails(argument, *refused);
      } else {
        FolderFails(argument, "the folder " + Quoted(argument) + " does not exist");
      }
      continue;
    }
    if (seen.count(*identity) > 0) {  // found already, under another name
      NamedAgain(*identity, argument, targets);
      continue;
    }
    if (!options_.recursive) {
      seen.insert(*identity);
      walk_tops_[*identity] = walks_;
      targets.push_back({argument, argument, {}, walks_++});
      continue;
    }
    const std::size_t failed_before = plan_.failed_folders.size();
    if (AddFoldersBelow(argument, seen, targets) == 0 &&
        plan_.failed_folders.size() == failed_before) {
      FolderFails(argument, Quoted(argument) + " and the folders below it: " + kNoHeaderMessage);
    }
  }
  DropFilesOfFolders(targets);
  return targets;
}

void Planner::DropFilesOfFolders(std::vector<FolderTarget>& targets) const {
  const auto of_files = [](const FolderTarget& target) { return !target.files.empty(); };
  if (std::none_of(targets.begin(), targets.end(), of_files)) return;
  std::set<std::string> converted;  // the identities of the files the folders given convert
  for (const FolderTarget& target : targets) {
    if (of_files(target)) continue;
    const std::optional<std::vector<std::string>> entries = TryReadFolder(target.path);
    if (!entries) continue;
    const FolderGrids found = FindGrids(*entries, HeaderNames::kDocAndRdc);
    std::set<std::string> taken(found.headers.begin(), found.headers.end());
    taken.insert(found.grids.begin(), found.grids.end());
    for (const LeftOutHeader& left_out : found.left_out) taken.insert(left_out.header);
    std::vector<std::string> names = IncludedFiles(target.path, *entries, options_.include, taken);
    names.insert(names.end(), found.grids.begin(), found.grids.end());
    for (const std::string& name : names) {
      if (const std::optional<std::string> identity = FileIdentity(JoinPath(target.path, name))) {
        converted.insert(*identity);
      }
    }
  }
  std::erase_if(targets, [&](FolderTarget& target) {
    if (!of_files(target)) return false;
    std::erase_if(target.files, [&](const std::string& name) {
      const std::optional<std::string> identity = FileIdentity(JoinPath(target.path, name));
      return identity && converted.contains(*identity);
    });
    return target.files.empty();
  });
}

void Planner::NamedAgain(const std::string& identity, const std::string& argument,
                         std::vector<FolderTarget>& targets) {
  const auto top = walk_tops_.find(identity);
  if (top == walk_tops_.end()) return;  // below another folder given, which names it
  for (FolderTarget& target : targets) {
    if (target.walk == top->second && argument < target.argument) target.argument = argument;
  }
}

std::size_t Planner::TakeOverWalk(std::size_t from, std::size_t to, const std::string& argument,
                                  const std::string& below, std::vector<FolderTarget>& targets) {
  std::size_t taken = 0;
  for (FolderTarget& target : targets) {
    if (target.walk != from) continue;
    target.walk = to;
    target.argument = argument;
    target.below = target.below.empty() ? below : below + "/" + target.below;
    ++taken;
  }
  return taken;
}

// `argument` and every folder below it that holds a header, in byte order of their names;
// hidden folders and links to folders are not entered, and a folder seen before is left out
// (the top of an earlier walk found below is named from here on). A folder whose path is too
// long for the system fails, with the reason.
std::size_t Planner::AddFoldersBelow(const std::string& argument, std::set<std::string>& seen,
                                     std::vector<FolderTarget>& targets) {
  const std::size_t walk = walks_++;
  std::size_t found = 0;
  std::vector<FolderTarget> pending = {{argument, argument, {}, walk}};
  while (!pending.empty()) {
    FolderTarget folder = std::move(pending.back());
    pending.pop_back();
    if (PathTooLong(folder.path)) {
      FolderFails(folder.path, PathTooLongText(folder.path));
      continue;
    }
    const std::optional<std::string> identity = FolderIdentity(folder.path);
    if (!identity || identity == output_identity_) continue;  // outputs are never inputs
    if (!seen.insert(*identity).second) {
      if (const auto top = walk_tops_.find(*identity); top != walk_tops_.end()) {
        found += TakeOverWalk(top->second, walk, argument, folder.below, targets);
        walk_tops_.erase(top);
      }
      continue;
    }
    if (folder.below.empty()) walk_tops_[*identity] = walk;
    std::vector<std::string> entries;
    std::vector<std::string> subfolders;
    try {
      entries = ReadFolder(folder.path);
      subfolders = ReadSubfolders(folder.path);
    } catch (const IoError& error) {
      FolderFails(folder.path,
                  "cannot read the folder " + Quoted(folder.path) + ": " + error.what());
      continue;
    }
    if (!FindHeaderFiles(folder.path, HeaderNames::kDocAndRdc).empty() ||
        !IncludedFiles(folder.path, entries, options_.include, {}).empty()) {
      targets.push_back(folder);
      ++found;
    }
    std::sort(subfolders.begin(), subfolders.end(), std::greater<>());  // popped in byte order
    for (const std::string& name : subfolders) {
      if (name.starts_with('.')) continue;
      pending.push_back({JoinPath(folder.path, name), argument,
                         folder.below.empty() ? name : folder.below + "/" + name, walk});
    }
  }
  return found;
}

RenderSettings Planner::RunSettings() const {
  RenderSettings settings = options_.paint;
  settings.by_value = true;  // real grids by their values
  if (!options_.ramp.empty()) {
    settings.ramp = TableRamp{FindNamedRamp(options_.ramp), options_.reverse};
  } else if (color_file_) {
    // A QGIS file's own mode, unless the command line chooses one.
    settings.ramp =
        ColorFileRamp{color_file_, options_.exact ? ColorFileMode::kExact
                                   : options_.nearest
                                       ? ColorFileMode::kNearest
                                       : color_file_->mode().value_or(ColorFileMode::kInterpolate)};
  } else {
    const ColorValue low = options_.reverse ? options_.end_color : options_.start_color;
    const ColorValue high = options_.reverse ? options_.start_color : options_.end_color;
    settings.ramp = LinearRamp{{GetRValue(low), GetGValue(low), GetBValue(low), GetRValue(high),
                                GetGValue(high), GetBValue(high)}};
  }
  if (color_file_ && color_file_->no_data()) {
    settings.no_data = *color_file_->no_data();
  } else if (options_.no_data_color) {
    settings.no_data = *options_.no_data_color;
  }
  settings.legend = PlannedLegend(options_);
  if (options_.hillshade) {
    settings.shade = options_.shade;
    // Over colours, the default blend unless one is named (the shade alone blends nothing, and
    // its record keeps the blend it always told).
    if (!options_.shade.only && !options_.blend_given) {
      settings.shade->blend = kDefaultReliefBlend;
      if (!options_.shade_strength_given) settings.shade->strength = kDefaultReliefStrength;
    }
  }
  return settings;
}

void Planner::AddFileTarget(const std::string& argument, std::vector<FolderTarget>& targets) {
  const std::size_t slash = argument.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : argument.substr(0, slash);
  const std::string name = slash == std::string::npos ? argument : argument.substr(slash + 1);
  if (const std::optional<std::string> file = FileIdentity(argument);
      file && !named_files_.insert(*file).second) {
    return;
  }
  const std::optional<std::string> identity = FolderIdentity(folder);
  for (FolderTarget& target : targets) {
    if (!target.files.empty() && FolderIdentity(target.path) == identity) {
      target.files.push_back(name);
      return;
    }
  }
  targets.push_back({folder, folder, {}, walks_++, {name}});
}

std::vector<std::string> Planner::RasterNames(const FolderTarget& target,
                                              const std::optional<FolderScan>& scan) const {
  std::set<std::string> taken;
  if (scan) {
    for (const FoundGrid& grid : scan->grids) taken.insert(grid.name);
  }
  if (!target.files.empty()) {
    std::vector<std::string> names;
    for (const std::string& name : target.files) {
      if (!taken.contains(name)) names.push_back(name);
    }
    return names;
  }
  if (options_.include.empty()) return {};
  const std::vector<std::string> entries = ReadFolder(target.path);
  const FolderGrids headers = FindGrids(entries, HeaderNames::kDocAndRdc);
  taken.insert(headers.headers.begin(), headers.headers.end());
  for (const LeftOutHeader& left_out : headers.left_out) taken.insert(left_out.header);
  return IncludedFiles(target.path, entries, options_.include, taken);
}

std::optional<FolderPlan> Planner::PlanFolder(const FolderTarget& target) {
  const std::string& folder = target.path;
  std::optional<FolderScan> scan;
  std::vector<std::string> rasters;
  try {
    scan = ScanFolder(folder, options_.lenient_headers,
                      target.files.empty() ? nullptr : &target.files);
    rasters = RasterNames(target, scan);
  } catch (const HeaderError& error) {
    FolderFails(folder, HeaderErrorText(folder, error));
    return std::nullopt;
  } catch (const IoError& error) {
    FolderFails(folder, "cannot read the folder " + Quoted(folder) + ": " + error.what());
    return std::nullopt;
  }
  if (!rasters.empty()) {
    // The rasters' ranges are found when the headers' common range is the folder's.
    RasterRequest request = options_.raster;
    request.range = !options_.auto_range && !given_range_ && !options_.percentiles;
    std::vector<RasterGrid> described =
        DescribeRasters(folder, rasters, request, jobs_, [&] { return Interrupted(); });
    if (Interrupted()) return std::nullopt;
    if (!scan) scan.emplace();
    FoldRasters(std::move(described), *scan);
  }
  if (!scan) {
    FolderFails(folder, Quoted(folder) + ": " + kNoHeaderMessage +
                            (options_.include.empty() ? "" : ", nor a file --include matches"));
    return std::nullopt;
  }

  // Headers that give no range are named when the range is the headers' own; a refused grid's
  // line says why it is refused.
  const bool range_of_headers = !options_.auto_range && !given_range_ && !options_.percentiles;
  std::vector<UnusedHeader> unused = std::move(scan->unused);
  if (range_of_headers && scan->usable == 0) {
    const bool rasters_only =
        std::all_of(scan->grids.begin(), scan->grids.end(),
                    [](const FoundGrid& grid) { return grid.description.raster != nullptr; });
    FolderFails(folder,
                Quoted(folder) +
                    (rasters_only ? ": no grid can be converted: " : ": no header can be used: ") +
                    UnusedHeadersText(unused, options_.lenient_headers));
    return std::nullopt;
  }
  std::erase_if(unused, [range_of_headers](const UnusedHeader& header) {
    return !range_of_headers || header.refused;
  });

  FolderPlan plan;
  plan.folder = folder;
  plan.folder_grids = static_cast<int>(scan->grids.size());
  plan.settings = settings_;
  const auto is_real = [](const FoundGrid& grid) {
    return grid.description.format.sample_type == SampleType::kFloat32;
  };
  const bool has_real = std::any_of(scan->grids.begin(), scan->grids.end(), is_real);
  const bool has_whole = !std::all_of(scan->grids.begin(), scan->grids.end(), is_real);
  // Whole samples: with a range with decimals, or with --real-values beside real grids or under
  // a colour file with decimals, in units of 10^-decimals, so that the colours tell the decimals
  // apart; otherwise as they always were.
  const int least =
      std::max(options_.range_decimals, options_.real_values ? color_file_decimals_ : 0);
  const bool real = least > 0 || (options_.real_values && has_real);
  {
    const ValueRange known = given_range_.value_or(scan->range);
    const double scale = DecimalScale(options_.range_decimals);
    plan.settings.decimals = known.min <= known.max
                                 ? PaintDecimals(known.min / scale, known.max / scale, least, real)
                                 : PaintDecimals(0, 0, least, real);
  }
  // Real grids are painted by their values, in steps that hold a given range's decimals and a
  // colour file's.
  plan.settings.least_decimals = std::max(options_.range_decimals, color_file_decimals_);
  if (options_.auto_range) {
    plan.settings.own_rule = OwnRangeRule{options_.percentiles, options_.symmetric};
  } else {
    try {
      if (!PlanCommonRange(folder, *scan, has_whole, has_real, plan)) return std::nullopt;
    } catch (const RangeError& error) {
      FolderFails(folder, error.what());
      return std::nullopt;
    }
  }
  if (options_.film.any()) FilmNote(plan, scan->grids);
  if (plan.film && plan.settings.legend == LegendStyle::kBar) {
    // Every grid of the folder, whichever slice this run takes: each slice finds the same.
    const std::optional<BarPictureSize> largest =
        LargestBarPicture(folder, scan->grids, plan.settings, jobs_, [&] { return Interrupted(); });
    if (Interrupted()) return std::nullopt;
    if (largest) {
      plan.settings.least_margin_width = largest->margin_width;
      plan.settings.least_picture_height = largest->height;
      plan.notes.push_back(Format(
          "film: the frames' colour bars differ in size, so each takes the largest: a margin "
          "of %d columns, %d rows",
          {largest->margin_width, largest->height}));
    }
  }
  for (const FoundGrid& grid : scan->grids) {
    if (grid.description.raster) plan.rasters.emplace(grid.name, grid.description.raster);
  }
  plan.grids = std::move(scan->grids);
  for (const LeftOutHeader& left_out : scan->left_out) plan.notes.push_back(LeftOutText(left_out));
  if (!unused.empty()) {
    plan.notes.push_back("headers not used: " +
                         UnusedHeadersText(unused, options_.lenient_headers));
  }
  return plan;
}

bool Planner::PlanCommonRange(const std::string& folder, const FolderScan& scan, bool has_whole,
                              bool has_real, FolderPlan& plan) {
  ValueRange whole = scan.range;
  RealRange values = scan.values;
  if (given_range_) {
    // Made symmetric already, when asked.
    if (has_whole)
      whole = RescaledRange(*given_range_, options_.range_decimals, plan.settings.decimals);
    const double scale = DecimalScale(options_.range_decimals);
    values = RealRange{given_range_->min / scale, given_range_->max / scale};
  } else {
    if (has_whole && values.min <= values.max &&
        (std::floor(values.min) < INT32_MIN || std::ceil(values.max) > INT32_MAX)) {
      throw RangeError(Quoted(folder) + ": the headers' range " + NumberText(values.min) + " to " +
                       NumberText(values.max) + " leaves the 32-bit whole values of its " +
                       "integer grids");
    }
    if (has_whole && whole.min <= whole.max)
      whole = RescaledRange(whole, 0, plan.settings.decimals);
    if (options_.percentiles) {
      // Every grid of the folder, whichever slice this run takes: each slice finds the same.
      // Whole samples count as they always did, real ones rounded; real grids take the
      // percentiles of the values themselves.
      const auto stop = [&] { return Interrupted(); };
      std::optional<ValueRange> found_whole;
      std::optional<RealRange> found_values;
      if (has_whole) {
        RenderSettings rounded = plan.settings;
        rounded.by_value = false;
        found_whole =
            CommonPercentileRange(folder, scan.grids, *options_.percentiles, rounded, jobs_, stop);
      }
      if (has_real && !Interrupted()) {
        found_values = CommonPercentileValues(folder, scan.grids, *options_.percentiles,
                                              plan.settings, jobs_, stop);
      }
      if (Interrupted()) return false;
      if ((has_whole && !found_whole) || (has_real && !found_values)) {
        FolderFails(folder,
                    Quoted(folder) + ": the grids hold no valid sample to take percentiles of");
        return false;
      }
      if (found_whole) whole = *found_whole;
      if (found_values) values = *found_values;
    }
    if (options_.symmetric && has_real) values = SymmetricValues(values);
  }
  if (has_whole) {
    plan.settings.range = RunRange(whole, options_.symmetric && !given_range_,
                                   options_.paint.stretch, plan.settings.decimals);
    CheckColorTableFileRange(*plan.settings.range, plan.settings.ramp,
                             ValueScale{plan.settings.decimals, 0});
  }
  if (has_real) {
    CheckStretchRange(options_.paint.stretch, values.min, values.max);
    const ScaledRange steps =
        RealPaintScale(values, plan.settings.least_decimals, plan.settings.ramp);
    CheckColorRange(steps.range.min, steps.range.max);
    CheckColorTableFileRange(steps.range, plan.settings.ramp, steps.scale);
    plan.settings.values = values;
    plan.real = steps;
  }
  return true;
}

// Keeps the grids of this run's slice: the slices are taken over every folder's grids together,
// by their paths below the command-line folders, so they depend on names alone.
void Planner::TakeShard(const std::vector<FolderTarget>& targets) {
  std::vector<std::string> names;
  std::vector<std::pair<std::size_t, std::size_t>> place;  // folder, grid
  for (std::size_t f = 0; f < plan_.folders.size(); ++f) {
    const FolderPlan& folder = plan_.folders[f];
    for (std::size_t g = 0; g < folder.grids.size(); ++g) {
      names.push_back(ShardName(targets[f], folder.grids[g].name));
      place.emplace_back(f, g);
    }
  }
  std::vector<std::vector<char>> chosen(plan_.folders.size());
  for (std::size_t f = 0; f < plan_.folders.size(); ++f) {
    chosen[f].assign(plan_.folders[f].grids.size(), 0);
  }
  for (const std::size_t i : SelectShard(names, plan_.shard)) {
    chosen[place[i].first][place[i].second] = 1;
  }
  for (std::size_t f = 0; f < plan_.folders.size(); ++f) {
    FolderPlan& folder = plan_.folders[f];
    std::vector<FoundGrid> grids;
    for (std::size_t g = 0; g < folder.grids.size(); ++g) {
      if (chosen[f][g]) grids.push_back(std::move(folder.grids[g]));
    }
    folder.grids = std::move(grids);
  }
}

// Leaves out the grids whose outputs are done, checked on every job: a done grid's check reads
// files only. What a killed run left under temporary names goes first; its grids are redone.
void Planner::SkipDone() {
  std::vector<std::pair<std::size_t, std::size_t>> place;  // folder, grid
  for (std::size_t f = 0; f < plan_.folders.size(); ++f) {
    RemoveAbandonedStagedFiles(plan_.folders[f].outputs());
    for (std::size_t g = 0; g < plan_.folders[f].grids.size(); ++g) place.emplace_back(f, g);
  }
  std::vector<std::optional<GridResult>> done(place.size());
  RunJobs(
      place.size(), jobs_,
      [&](std::size_t i) {
        const FolderPlan& folder = plan_.folders[place[i].first];
        const FoundGrid& grid = folder.grids[place[i].second];
        try {
          done[i] = OutputsAreCurrent(folder.folder, folder.outputs(), grid.name, grid.description,
                                      folder.settings, plan_.output);
        } catch (const std::exception&) {
          // Not known to be done: converted again.
        }
      },
      [&] { return Interrupted(); });
  std::size_t i = 0;
  for (FolderPlan& folder : plan_.folders) {
    std::vector<FoundGrid> grids;
    for (FoundGrid& grid : folder.grids) {
      if (std::optional<GridResult>& skipped = done[i++]) {
        ++folder.skipped;
        folder.skipped_grids.push_back(std::move(*skipped));
      } else {
        grids.push_back(std::move(grid));
      }
    }
    folder.grids = std::move(grids);
  }
}

void Planner::MakeOutputFolders() {
  if (!outputs_.separate()) return;
  std::set<std::string> inputs;
  for (const FolderPlan& folder : plan_.folders) {
    if (std::optional<std::string> identity = FolderIdentity(folder.folder)) {
      inputs.insert(*identity);
    }
  }
  std::erase_if(plan_.folders, [&](const FolderPlan& folder) {
    if (folder.grids.empty() && !plan_.gallery && !folder.film) return false;  // writes nothing
    std::optional<std::string> why;
    const std::optional<std::string> identity = FolderIdentity(folder.outputs());
    if (identity && inputs.count(*identity) > 0) {
      why = "the output folder " + Quoted(folder.outputs()) + " of " + Quoted(folder.folder) +
            " is a folder of grids this run converts; nothing is written there";
    } else {
      why = MakeOutputFolder(folder.outputs());
    }
    if (why) FolderFails(folder.folder, *why);
    return why.has_value();
  });
}

void Planner::FindLargePictures() {
  for (FolderPlan& folder : plan_.folders) {
    for (const FoundGrid& grid : folder.grids) {
      const GridFormat& format = grid.description.format;
      if (PictureBytes(format) <= kLargestWindowPicture) continue;
      try {
        const std::optional<std::uint64_t> size = FileSize(JoinPath(folder.folder, grid.name));
        if (size) CheckGridFileSize(format, *size);
      } catch (const GridRefusedError&) {
        continue;  // its conversion says why
      }
      if (folder.large_pictures++ == 0 ||
          PictureBytes(format) > PictureBytes(folder.largest_picture)) {
        folder.largest_picture = format;
      }
    }
  }
}

std::variant<BatchPlan, int> Planner::Plan() {
  // The colour file and a given range first: bad ones are told before any folder is read.
  if (!options_.color_file.empty()) {
    try {
      color_file_ = std::make_shared<const ColorFile>(ColorFile::Read(options_.color_file));
    } catch (const ColorFileError& error) {
      Tell(error.what());
      return kExitUsage;
    }
  }
  if (options_.range) {
    try {
      given_range_ = RunRange(*options_.range, options_.symmetric, options_.paint.stretch,
                              options_.range_decimals);
    } catch (const RangeError& error) {
      Tell(error.what());
      return kExitUsage;
    }
  }
  if (!options_.output_dir.empty()) {
    // An output folder that cannot take the outputs stops the run before anything is written.
    if (const std::optional<std::string> why =
            OutputDirProblem(options_.output_dir, options_.folders)) {
      Tell(*why);
      return kExitUsage;
    }
    outputs_ = OutputFolders(options_.output_dir, options_.folders);
    output_identity_ = FolderIdentity(options_.output_dir);
    plan_.output_dir = options_.output_dir;
  }
  if (color_file_) color_file_decimals_ = ColorFileDecimals(*color_file_);
  settings_ = RunSettings();
  plan_.output = options_.output;
  plan_.shard = options_.shard;
  if (options_.shard_auto) {
    const std::variant<SchedulerSlice, std::string> slice = SliceFromScheduler(
        options_.shard_auto_count, [](const char* name) { return std::getenv(name); });
    if (const std::string* why = std::get_if<std::string>(&slice)) {
      Tell("--shard auto: " + *why);
      return kExitUsage;
    }
    plan_.shard = std::get<SchedulerSlice>(slice).shard;
    plan_.shard_task = std::get<SchedulerSlice>(slice).task;
  }
  plan_.skip_done = options_.skip_done;
  plan_.range = RangeChoice{options_.range.has_value(), options_.percentiles, options_.symmetric};
  if (color_file_ && color_file_->no_data() && options_.no_data_color) {
    plan_.unused_no_data = options_.no_data_color;
  }
  plan_.film = options_.film;
  plan_.gallery = options_.gallery;
  plan_.lenient_headers = options_.lenient_headers;
  // Colour bars are measured as the folders are planned (a film's frames take the largest): what
  // the run draws apart from its titles' {units} starts Qt's drawing module now.
  StartDrawing(DrawsBeyondLegendFace(settings_, "") || plan_.output.legend_file ||
               (options_.film.any() && !options_.film.label.empty()));

  plan_.several = options_.folders.size() > 1 || options_.recursive;
  std::vector<FolderTarget> planned;
  for (FolderTarget& target : ListFolders()) {
    std::optional<FolderPlan> folder = PlanFolder(target);
    if (Interrupted()) return 128 + console_.interrupt_signal();
    if (!folder) continue;
    folder->output_folder = outputs_.For(target.path, target.argument, target.below);
    plan_.folders.push_back(std::move(*folder));
    planned.push_back(std::move(target));
  }
  // Nothing to convert: the reasons are told.
  if (plan_.folders.empty()) return kExitUsage;

  TakeShard(planned);
  // A title's {units} are each header's own, which may be any text (also for the galleries of
  // grids found done).
  for (const FolderPlan& folder : plan_.folders) {
    for (const FoundGrid& grid : folder.grids) {
      StartDrawing(DrawsBeyondLegendFace(folder.settings, grid.description.units));
    }
  }
  if (options_.skip_done) {
    SkipDone();
    if (Interrupted()) return 128 + console_.interrupt_signal();
  }
  MakeOutputFolders();
  if (plan_.folders.empty()) return kExitUsage;  // the reasons are told
  FindLargePictures();
  std::size_t grids = 0;
  for (const FolderPlan& folder : plan_.folders) grids += folder.grids.size();
  plan_.jobs = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(jobs_), std::max<std::size_t>(grids, 1)));
  plan_.asked_jobs = jobs_;
  return std::move(plan_);
}

}  // namespace

std::optional<ScaledRange> CommonRange(const FolderPlan& folder) {
  if (folder.real) return folder.real;
  if (folder.settings.range)
    return ScaledRange{ValueScale{folder.settings.decimals, 0}, *folder.settings.range};
  return std::nullopt;
}

int PaintDecimals(double min, double max, int least, bool real) {
  int decimals = least;
  if (!real) return decimals;
  const double span = max > min ? max - min : 1;
  // Ends well inside 32 bits leave room for the samples beyond them.
  const double magnitude = std::max(std::abs(min), std::abs(max));
  while (decimals < kMostDecimals && span * DecimalScale(decimals) < kRealSteps &&
         magnitude * DecimalScale(decimals + 1) < 1e9) {
    ++decimals;
  }
  return decimals;
}

LegendStyle PlannedLegend(const RunOptions& options) {
  // The shade alone is a grey picture: no legend of colours it does not show.
  if (options.hillshade && options.shade.only) return LegendStyle::kNone;
  return options.paint.legend;
}

void CheckRunOptions(const RunOptions& options) {
  const auto exclusive = [](bool a, bool b, const char* first, const char* second,
                            const char* why) {
    if (a && b)
      throw UsageError(std::string(first) + " and " + second + " exclude each other: " + why);
  };
  const bool color_file = !options.color_file.empty();
  exclusive(!options.ramp.empty(), color_file, "--ramp", "--color-file",
            "paint through a ramp or through a colour file");
  exclusive(options.colors_given, !options.ramp.empty() || color_file, "--start-color/--end-color",
            "--ramp/--color-file", "the two colours make a ramp of their own");
  exclusive(options.reverse, color_file, "--reverse", "--color-file",
            "a colour file gives each value its colour");
  exclusive(options.range.has_value(), options.percentiles.has_value(), "--range", "--percentile",
            "give the range, or the percentiles to find it by");
  exclusive(options.range.has_value(), options.auto_range, "--range", "--auto-range",
            "one range for every grid, or each grid's own");
  exclusive(options.exact, options.nearest, "--exact", "--nearest", "choose one way to colour");
  exclusive(options.raster.band != 1, options.raster.all_bands, "--band", "--bands all",
            "convert one band of each raster, or each of its bands");
  exclusive(options.paint.stretch != Stretch::kLinear, color_file, "--stretch", "--color-file",
            "a colour file gives each value its colour");
  exclusive(options.paint.stretch == Stretch::kLog, options.symmetric, "--stretch log",
            "--symmetric", "a range about zero is not above zero");
  exclusive(options.film.any(), options.shard.count > 1 || options.shard_auto, "--animate",
            "--shard", "a film needs every frame: make it in one run over the whole folder");
  if (!options.hillshade && !options.shade_option.empty()) {
    throw UsageError(options.shade_option + " needs --hillshade");
  }
  if (!options.film.any() && !options.film_option.empty()) {
    throw UsageError(options.film_option + " needs --animate");
  }
  if ((options.exact || options.nearest) && !color_file) {
    throw UsageError(std::string(options.exact ? "--exact" : "--nearest") + " needs --color-file");
  }
}

std::variant<BatchPlan, int> PlanBatch(const BatchOptions& options, const BatchConsole& console) {
  return Planner(options, console).Plan();
}

}  // namespace tavrel
