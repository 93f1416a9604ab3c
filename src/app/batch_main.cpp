// tavrel-batch: the window's Step 1 and Step 2 from the command line, several grids at once.
#include <QByteArray>
#include <QGuiApplication>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/version.h"
#include "batch/batch_command.h"
#include "batch/batch_run.h"
#include "platform/bitmap.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/thread.h"
#include "png/png_binding.h"

namespace {

// Qt's own notices (such as a missing runtime folder) are not this tool's output.
void KeepQtQuiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << message.toStdString() << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrel;
  BatchOptions options;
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

  WatchInterrupts();
  IgnoreBrokenPipes();
  // Colour bars, films and galleries need Qt's fonts and images, not a display: no window is
  // ever shown. Classic legends draw with their own face, and a run of them starts without Qt,
  // which would be most of a short run's time. Qt sees no arguments of ours, so a folder named
  // like one of its options stays a folder.
  const bool qt_fonts = NeedsQtFonts(options);
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  std::optional<QGuiApplication> application;
  if (qt_fonts) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(KeepQtQuiet);
    application.emplace(qt_argc, qt_argv);
  }

  const PngShutdownOnExit shutdown;
  const bool bound = PngStartupStep(kPngLibraryName, [](const std::string& message) {
    std::cerr << kBatchProgramName << ": " << message << '\n';
  });
  if (!bound) return kExitUsage;

  // The font configuration loads while Step 1 reads the headers and the first grids are read
  // and painted.
  std::jthread font_loader;
  if (qt_fonts) font_loader = std::jthread(PrepareLegendFont);
  const BatchConsole console{std::cerr, IsTerminal(kStdErr), TerminalColumns(kStdErr),
                             InterruptSignal, ProcessorCount()};
  return RunBatch(options, console);
}
