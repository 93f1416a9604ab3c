#include "batch/batch_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <variant>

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

std::string ColorText(ColorValue c) {
  return Format("%2.2X%2.2X%2.2X", {GetRValue(c), GetGValue(c), GetBValue(c)});
}

std::string JobsText(int jobs) { return Format(jobs == 1 ? ", %d job" : ", %d jobs", {jobs}); }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Warns of colour table files past 10 MB: a very wide range writes one line per value.
std::string ColorTableSizeWarning(const ValueRange& range) {
  constexpr std::uint64_t kWarnBytes = 10'000'000;
  const std::uint64_t bytes = ColorTableFileBytes(range.min, range.max);
  if (bytes <= kWarnBytes) return {};
  char size[32];
  std::snprintf(size, sizeof size, "%.0f MB", static_cast<double>(bytes) / 1e6);
  return std::string("; warning: each .colors file will be ") + size;
}

// One command-line option: its names, its value (none for a switch), its help and what it
// sets. The table drives parsing and --help alike; a new option is one more row.
struct OptionSpec {
  const char* long_name;
  char short_name;         // 0: none
  const char* value_name;  // nullptr: a switch, which takes no value
  const char* help;        // lines after the first are indented under it
  // Sets the option from `value` (empty for a switch); throws UsageError, naming `name`.
  void (*apply)(BatchOptions& options, const std::string& name, const std::string& value);
};

void SetColor(ColorValue& target, const std::string& name, const std::string& value) {
  const std::optional<ColorValue> color = ParseColor(value);
  if (!color) {
    throw UsageError(name + ": " + Quoted(value) +
                     " is not a colour; give six hexadecimal digits RRGGBB, such as FF0000");
  }
  target = *color;
}

const OptionSpec kOptions[] = {
    {"start-color", 0, "RRGGBB", "colour of the range's low end (default FF0000)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       SetColor(o.start_color, n, v);
     }},
    {"end-color", 0, "RRGGBB", "colour of the range's high end (default 008000)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       SetColor(o.end_color, n, v);
     }},
    {"jobs", 'j', "N", "grids converted at once, 1 to %d (default: one per\nprocessor, here %d)",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       const std::optional<int> jobs = ParseBoundedInt(v, 1, kMaxJobs);
       if (!jobs) {
         throw UsageError(n + ": " + Quoted(v) +
                          Format(" is not a number of jobs from 1 to %d", {kMaxJobs}));
       }
       o.jobs = *jobs;
     }},
    {"auto-range", 0, nullptr, "paint each grid over its own range, not the common one",
     [](BatchOptions& o, const std::string&, const std::string&) { o.auto_range = true; }},
    {"shard", 0, "K/N",
     "convert only slice K of N of the folder's grids; the N\nslices together cover every grid "
     "once, on any machine",
     [](BatchOptions& o, const std::string& n, const std::string& v) {
       if (!ParseShard(v, o.shard)) {
         throw UsageError(n + ": " + Quoted(v) +
                          " is not a slice K/N of whole numbers with 1 <= K <= N");
       }
     }},
    {"quiet", 'q', nullptr, "report failures only",
     [](BatchOptions& o, const std::string&, const std::string&) { o.quiet = true; }},
    {"help", 'h', nullptr, "show this help",
     [](BatchOptions& o, const std::string&, const std::string&) { o.help = true; }},
    {"version", 0, nullptr, "show the version",
     [](BatchOptions& o, const std::string&, const std::string&) { o.version = true; }},
};

// The option a command-line word names ("--jobs", "-j"), or null.
const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& option : kOptions) {
    if (name == std::string("--") + option.long_name) return &option;
    if (option.short_name != 0 && name == std::string{'-', option.short_name}) return &option;
  }
  return nullptr;
}

// The option column of --help: "  -j, --jobs N", padded to the help text's column.
std::string OptionColumn(const OptionSpec& option) {
  std::string column = "  ";
  if (option.short_name != 0) column += std::string{'-', option.short_name} + ", ";
  column += std::string("--") + option.long_name;
  if (option.value_name) column += std::string(" ") + option.value_name;
  constexpr std::size_t kHelpColumn = 24;
  column.append(column.size() < kHelpColumn ? kHelpColumn - column.size() : 1, ' ');
  return column;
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
    // "--name=value", "--name value", "-x value" or "-xVALUE".
    std::string name = arg;
    std::optional<std::string> value;
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    } else if (!arg.starts_with("--") && arg.size() > 2) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
    }
    const OptionSpec* option = FindOption(name);
    if (!option || (value && !option->value_name && !arg.starts_with("--"))) {
      throw UsageError("unknown option " + Quoted(arg));
    }
    if (!option->value_name) {
      if (value) throw UsageError(name + " takes no value");
      option->apply(options, name, {});
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      value = args[++i];
    }
    option->apply(options, name, *value);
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
  std::string options;
  for (const OptionSpec& option : kOptions) {
    std::string help = option.help;
    if (help.find("%d") != std::string::npos) help = Format(help, {kMaxJobs, processors});
    std::string column = OptionColumn(option);
    for (std::size_t start = 0; start <= help.size();) {
      const std::size_t end = std::min(help.find('\n', start), help.size());
      options += column + help.substr(start, end - start) + "\n";
      column = std::string(OptionColumn(option).size(), ' ');
      start = end + 1;
    }
  }
  return "Usage: tavrel-batch [options] FOLDER\n"
         "\n"
         "Converts every grid of FOLDER that has a .doc header into a colour-coded PNG image\n"
         "(NAME.img.png) and a colour table (NAME.img.colors), exactly as the Tavrel window's\n"
         "Step 1 and Step 2 do, several grids at once. The .img and .doc files are only read.\n"
         "\n"
         "Options:\n" +
         options +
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
         "  sbatch --array=1-16 --wrap 'tavrel-batch --shard $SLURM_ARRAY_TASK_ID/16 "
         "/data/survey'\n";
}

std::variant<BatchPlan, int> PlanBatch(const BatchOptions& options, const BatchConsole& console) {
  const std::string& folder = options.folder;
  const auto fail = [&](const std::string& message) {
    console.err << kBatchProgramName << ": " << EscapeControls(message) << '\n' << std::flush;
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

  BatchPlan plan;
  plan.folder = folder;
  plan.folder_grids = static_cast<int>(scan->grids.size());
  if (!options.auto_range) {
    try {
      CheckColorRange(scan->range.min, scan->range.max);
    } catch (const RangeError& error) {
      return fail(error.what());
    }
    plan.settings.range = scan->range;
  }
  plan.settings.ramp = LinearRamp{{GetRValue(options.start_color), GetGValue(options.start_color),
                                   GetBValue(options.start_color), GetRValue(options.end_color),
                                   GetGValue(options.end_color), GetBValue(options.end_color)}};
  for (const std::size_t i : SelectShard(scan->grids, options.shard)) {
    plan.grids.push_back(scan->grids[i]);
    plan.descriptions.push_back(scan->descriptions[i]);
  }
  plan.jobs = std::min(options.jobs > 0 ? options.jobs : std::max(console.processors, 1),
                       std::max(static_cast<int>(plan.grids.size()), 1));
  return plan;
}

std::string PlanLine(const BatchPlan& plan, const BatchOptions& options) {
  std::string line = Format("%d grids", {plan.folder_grids});
  if (options.shard.count > 1) {
    line += Format(", shard %d/%d takes %d",
                   {options.shard.index, options.shard.count, static_cast<int>(plan.grids.size())});
  }
  line += plan.settings.range ? Format(", common range %d to %d",
                                       {plan.settings.range->min, plan.settings.range->max})
                              : std::string(", each over its own range");
  line += ", colours " + ColorText(options.start_color) + " to " + ColorText(options.end_color);
  line += JobsText(plan.jobs);
  if (plan.settings.range) line += ColorTableSizeWarning(*plan.settings.range);
  return line;
}

int RunPlan(const BatchPlan& plan, const BatchOptions& options, const BatchConsole& console) {
  std::ostream& err = console.err;
  if (!options.quiet) err << PlanLine(plan, options) << '\n' << std::flush;

  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  const ProgressStyle style = options.quiet      ? ProgressStyle::kQuiet
                              : console.terminal ? ProgressStyle::kBar
                                                 : ProgressStyle::kLines;
  ProgressReport report(err, style, static_cast<int>(plan.grids.size()), console.columns, elapsed);
  report.Start();
  std::map<std::string, const GridDescription*> description_of;
  for (std::size_t i = 0; i < plan.grids.size(); ++i) {
    description_of[plan.grids[i]] = &plan.descriptions[i];
  }
  const BatchTotals totals = RunJobs(
      plan.grids, plan.jobs,
      [&](const std::string& name) {
        return ConvertGrid(plan.folder, name, *description_of.at(name), plan.settings);
      },
      [&](const GridResult& result) { report.FileDone(result); },
      [&] { return console.interrupt_signal() != 0; });
  const int signal = console.interrupt_signal();
  report.Finish(totals, signal != 0);

  if (signal != 0) return 128 + signal;
  return totals.failed > 0 ? kExitSomeFailed : kExitConverted;
}

int RunBatch(const BatchOptions& options, const BatchConsole& console) {
  std::variant<BatchPlan, int> plan = PlanBatch(options, console);
  if (const int* exit_code = std::get_if<int>(&plan)) return *exit_code;
  return RunPlan(std::get<BatchPlan>(plan), options, console);
}

}  // namespace tavrel
