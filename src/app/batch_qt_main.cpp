// tavrel-batch-qt: tavrel-batch with Qt's fonts and images, for the runs that draw or read with
// them (NeedsQt); tavrel-batch hands such a run over with its arguments. Installed beside
// the video module, not on the path.
#include <QByteArray>
#include <QGuiApplication>
#include <iostream>
#include <thread>

#include "app/batch_start.h"
#include "draw/bitmap.h"

namespace {

// Qt's own notices (such as a missing runtime folder) are not this tool's output.
void KeepQtQuiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << message.toStdString() << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrel;
  BatchOptions options;
  if (const auto done = ReadBatchCommandLine(argc, argv, options)) return *done;
  // Qt's fonts and images need no display: no window is ever shown. Qt sees no arguments of
  // ours, so a folder named like one of its options stays a folder.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(KeepQtQuiet);
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  const QGuiApplication application(qt_argc, qt_argv);
  // The font configuration loads while Step 1 reads the headers and the first grids are read
  // and painted.
  const std::jthread font_loader(PrepareLegendFont);
  return StartBatch(options);
}
