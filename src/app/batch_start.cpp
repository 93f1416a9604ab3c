/*
 * Turns a command line into a finished batch run in two stages. The first parses the arguments and
 * either gives an exit code or leaves the options filled; the second binds libpng and passes those
 * options to RunBatch, with what it has found out about the terminal. A caller must return on a
 * code from the first stage before it starts the second.
 */
#include "app/batch_start.h"

#include <iostream>
#include <string>
#include <vector>

#include "app/version.h"
#include "batch/batch_run.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/thread.h"
#include "png/png_binding.h"

namespace tavrel {

std::optional<int> ReadBatchCommandLine(int argc, char** argv, BatchOptions& options) {
  try {
    options = ParseBatchOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << kBatchProgramName << ": " << EscapeControls(error.what()) << "\nTry '"
              << kBatchProgramName << " --help'.\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << BatchHelpText(ProcessorCount());
    return 0;
  }
  if (options.version) {
    std::cout << kBatchProgramName << ' ' << kTavrelVersion << '\n';
    return 0;
  }
  return std::nullopt;
}

int StartBatch(const BatchOptions& options) {
  WatchInterrupts();
  IgnoreBrokenPipes();
  // Stands before the binding step, so that its destructor runs on the early return too.
  const PngShutdownOnExit shutdown;
  const bool bound = PngStartupStep(kPngLibraryName, [](const std::string& message) {
    std::cerr << kBatchProgramName << ": " << message << '\n';
  });
  if (!bound) return kExitUsage;
  const BatchConsole console{std::cerr, IsTerminal(kStdErr), TerminalColumns(kStdErr),
                             InterruptSignal, ProcessorCount()};
  return RunBatch(options, console);
}

}  // namespace tavrel
