#include "batch/batch_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "batch/batch_convert.h"
#include "batch/header_scan.h"
#include "batch/progress_report.h"
#include "batch/step1.h"
#include "batch/strict_int.h"
#include "platform/application.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "render/color_ramp.h"
#include "render/color_table_file.h"
#include "render/grid_renderer.h"

namespace tavrel {

namespace {

// "RRGGBB", or "#RRGGBB" as the colour tables write it.
std::optional<ColorValue> ParseColor(std::string_view text) {
  if (text.size() == 7 && text[0] == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  int channel[3];
  for (int i = 0; i < 3; ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    channel[i] = high * 16 + low;
  }
  return RGB(channel[0], channel[1], channel[2]);
}

std::optional<int> ParseJobs(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxJobs) return std::nullopt;
  return value;
}

std::string ColorText(ColorValue c) {
  return Format("%2.2X%2.2X%2.2X", {GetRValue(c), GetGValue(c), GetBValue(c)});
}

std::string JobsText(int jobs) { return Format(jobs == 1 ? ", %d job" : ", %d jobs", {jobs}); }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Warns of colour table files past 10 MB: a very wide range writes one line per value.
std::string ColorTableSizeWarning(std::int32_t min, std::int32_t max) {
  constexpr std::uint64_t kWarnBytes = 10'000'000;
  const std::uint64_t bytes = ColorTableFileBytes(min, max);
  if (bytes <= kWarnBytes) return {};
  char size[32];
  std::snprintf(size, sizeof size, "%.0f MB", static_cast<double>(bytes) / 1e6);
  return std::string("; warning: each .colors file will be ") + size;
}

}  // namespace

BatchOptions ParseBatchOptions(const std::vector<std::string>& args) {
  BatchOptions options;
  std::vector<std::string> folders;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      folders.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // "--name=value", "--name value", "-j N" or "-jN".
    std::string name = arg;
    std::optional<std::string> value;
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    } else if (arg.starts_with("-j") && arg.size() > 2) {
      name = "-j";
      value = arg.substr(2);
    }
    const auto take_value = [&]() -> std::string {
      if (value) return *value;
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      return args[++i];
    };
    const auto no_value = [&] {
      if (value) throw UsageError(name + " takes no value");
    };

    if (name == "--start-color" || name == "--end-color") {
      const std::string text = take_value();
      const std::optional<ColorValue> color = ParseColor(text);
      if (!color) {
        throw UsageError(name + ": " + Quoted(text) +
                         " is not a colour; give six hexadecimal digits RRGGBB, such as FF0000");
      }
      (name == "--start-color" ? options.start_color : options.end_color) = *color;
    } else if (name == "--jobs" || name == "-j") {
      const std::string text = take_value();
      const std::optional<int> jobs = ParseJobs(text);
      if (!jobs) {
        throw UsageError(name + ": " + Quoted(text) +
                         Format(" is not a number of jobs from 1 to %d", {kMaxJobs}));
      }
      options.jobs = *jobs;
    } else if (name == "--shard") {
      const std::string text = take_value();
      if (!ParseShard(text, options.shard)) {
        throw UsageError(name + ": " + Quoted(text) +
                         " is not a slice K/N of whole numbers with 1 <= K <= N");
      }
    } else if (name == "--auto-range") {
      no_value();
      options.auto_range = true;
    } else if (name == "--quiet" || name == "-q") {
      no_value();
      options.quiet = true;
    } else if (name == "--help" || name == "-h") {
      no_value();
      options.help = true;
    } else if (name == "--version") {
      no_value();
      options.version = true;
    } else {
      throw UsageError("unknown option " + Quoted(arg));
    }
  }
  if (options.help || options.version) return options;
  if (folders.empty()) throw UsageError("no FOLDER given");
  if (folders.size() > 1) {
    throw UsageError("one FOLDER only, not " + Quoted(folders[0]) + " and " + Quoted(folders[1]));
  }
  // "data/" names the same folder as "data"; the messages and paths read better without it.
  options.folder = folders[0];
  while (options.folder.size() > 1 && options.folder.back() == '/') options.folder.pop_back();
  return options;
}

std::string BatchHelpText(int processors) {
  return Format(
      "Usage: tavrel-batch [options] FOLDER\n"
      "\n"
      "Converts every grid of FOLDER that has a .doc header into a colour-coded PNG image\n"
      "(NAME.img.png) and a colour table (NAME.img.colors), exactly as the Tavrel window's\n"
      "Step 1 and Step 2 do, several grids at once. The .img and .doc files are only read.\n"
      "\n"
      "Options:\n"
      "  --start-color RRGGBB  colour of the range's low end (default FF0000)\n"
      "  --end-color RRGGBB    colour of the range's high end (default 008000)\n"
      "  -j, --jobs N          grids converted at once, 1 to %d (default: one per\n"
      "                        processor, here %d)\n"
      "  --auto-range          paint each grid over its own range, not the common one\n"
      "  --shard K/N           convert only slice K of N of the folder's grids; the N\n"
      "                        slices together cover every grid once, on any machine\n"
      "  -q, --quiet           report failures only\n"
      "  -h, --help            show this help\n"
      "  --version             show the version\n"
      "\n"
      "Progress goes to standard error: a bar on a terminal, otherwise one line per grid;\n"
      "then a summary line. A grid that fails is reported and the others go on.\n"
      "\n"
      "Exit status: 0 every grid converted; 1 some grid failed; 2 bad usage, or the folder\n"
      "or its headers could not be read; 130 interrupted by Ctrl-C, 129 by a hang-up, 143\n"
      "by a termination request (grids in hand are finished first; a second one quits at\n"
      "once). Each file is written under a temporary name and put in place when whole.\n"
      "\n"
      "Examples:\n"
      "  tavrel-batch /data/survey\n"
      "  tavrel-batch --start-color 0000FF --end-color FFFF00 --jobs 4 /data/survey\n"
      "  tavrel-batch --auto-range --quiet /data/survey\n"
      "  parallel tavrel-batch --shard {}/8 /data/survey ::: 1 2 3 4 5 6 7 8\n"
      "  sbatch --array=1-16 --wrap 'tavrel-batch --shard $SLURM_ARRAY_TASK_ID/16 /data/survey'\n",
      {kMaxJobs, processors});
}

int RunBatch(const BatchOptions& options, const BatchConsole& console) {
  std::ostream& err = console.err;
  const std::string& folder = options.folder;
  const auto fail = [&](const std::string& message) {
    err << kBatchProgramName << ": " << EscapeControls(message) << '\n' << std::flush;
    return kExitUsage;
  };

  // Step 1, with the folder's own problems told apart from a folder without headers.
  if (!FolderExists(folder)) {
    if (FileExists(folder)) return fail(Quoted(folder) + " is not a folder");
    return fail("the folder " + Quoted(folder) + " does not exist");
  }
  std::optional<FolderScan> scan;
  try {
    scan = ScanFolder(folder);
  } catch (const HeaderError& error) {
    // Worded as the window's error box words it.
    return fail(JoinPath(folder, error.header()) + ": " + ErrorBoxText(error.what()));
  } catch (const IoError& error) {
    return fail("cannot read the folder " + Quoted(folder) + ": " + error.what());
  }
  if (!scan) return fail(Quoted(folder) + ": " + kNoHeaderMessage);

  std::int32_t min = scan->min;
  std::int32_t max = scan->max;
  if (options.auto_range) {
    min = AutoRangeValue;
    max = -AutoRangeValue;
  } else {
    try {
      CheckColorRange(min, max);
    } catch (const RangeError& error) {
      return fail(error.what());
    }
  }

  std::vector<std::string> grids;
  for (const std::size_t i : SelectShard(scan->grids, options.shard)) {
    grids.push_back(scan->grids[i]);
  }
  const int jobs = options.jobs > 0 ? options.jobs : std::max(console.processors, 1);

  if (!options.quiet) {
    std::string plan = Format("%d grids", {static_cast<int>(scan->grids.size())});
    if (options.shard.count > 1) {
      plan += Format(", shard %d/%d takes %d",
                     {options.shard.index, options.shard.count, static_cast<int>(grids.size())});
    }
    plan += options.auto_range ? ", each over its own range"
                               : Format(", common range %d to %d", {min, max});
    plan += ", colours " + ColorText(options.start_color) + " to " + ColorText(options.end_color);
    plan += JobsText(std::min(jobs, std::max(static_cast<int>(grids.size()), 1)));
    if (!options.auto_range) plan += ColorTableSizeWarning(min, max);
    err << plan << '\n' << std::flush;
  }

  const ColorPair colors = {GetRValue(options.start_color), GetGValue(options.start_color),
                            GetBValue(options.start_color), GetRValue(options.end_color),
                            GetGValue(options.end_color),   GetBValue(options.end_color)};
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  const ProgressStyle style = options.quiet      ? ProgressStyle::kQuiet
                              : console.terminal ? ProgressStyle::kBar
                                                 : ProgressStyle::kLines;
  ProgressReport report(err, style, static_cast<int>(grids.size()), console.columns, elapsed);
  report.Start();
  const BatchTotals totals = RunJobs(
      grids, jobs,
      [&](const std::string& name) { return ConvertGrid(folder, name, min, max, colors); },
      [&](const GridResult& result) { report.FileDone(result); },
      [&] { return console.interrupt_signal() != 0; });
  const int signal = console.interrupt_signal();
  report.Finish(totals, signal != 0);

  if (signal != 0) return 128 + signal;
  return totals.failed > 0 ? kExitSomeFailed : kExitConverted;
}

}  // namespace tavrel
