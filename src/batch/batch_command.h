#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/shard.h"
#include "platform/color.h"

namespace tavrel {

inline constexpr const char* kBatchProgramName = "tavrel-batch";

// Exit codes of tavrel-batch; an interrupt gives 128 + the signal's number (130 for Ctrl-C).
inline constexpr int kExitConverted = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;

// What the command line asks for.
struct BatchOptions {
  std::string folder;
  ColorValue start_color = RGB(255, 0, 0);  // the window's defaults
  ColorValue end_color = RGB(0, 128, 0);
  int jobs = 0;  // 0: one per processor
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

// Step 1 and Step 2 for `options.folder` (help and version are the caller's). Reports on
// console.err and returns the exit code. REQUIRES: the PNG library is bound; a
// QGuiApplication exists.
int RunBatch(const BatchOptions& options, const BatchConsole& console);

}  // namespace tavrel
