// tavrel-batch: the window's Step 1 and Step 2 from the command line, several grids at once.
// The program links no Qt, so that a run starts in a few milliseconds: the classic legend draws
// with its own face, and a run that draws other text (colour bars, frame labels, titles in other
// scripts) loads Qt's drawing module while it plans (draw/painter.h).
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/version.h"
#include "batch/batch_run.h"
#include "batch/option_texts.h"
#include "draw/painter.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/thread.h"
#include "png/png_binding.h"

namespace {

// Reads the command line into `options`, answers --help and --version, and refuses a command
// line that cannot be run (the message on standard error). Returns the exit code when the
// program is done, empty when it goes on to its run.
std::optional<int> ReadCommandLine(int argc, char** argv, tavrel::BatchOptions& options) {
  using namespace tavrel;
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

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrel;
  BatchOptions options;
  if (const auto done = ReadCommandLine(argc, argv, options)) return *done;
  WatchInterrupts();
  IgnoreBrokenPipes();
  const PngShutdownOnExit shutdown;
  const bool bound = PngStartupStep(kPngLibraryName, [](const std::string& message) {
    std::cerr << kBatchProgramName << ": " << message << '\n';
  });
  if (!bound) return kExitUsage;
  // What Qt's drawing module made for the run, when it was loaded, goes before main returns.
  const DrawModuleShutdownOnExit drawing;
  const BatchConsole console{std::cerr, IsTerminal(kStdErr), TerminalColumns(kStdErr),
                             InterruptSignal, ProcessorCount()};
  return RunBatch(options, console);
}
