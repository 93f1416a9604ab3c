// tavrel-batch-qt: tavrel-batch with Qt's images, for the runs that draw or read with Qt
// (NeedsQt); tavrel-batch hands such a run over with its arguments. Installed beside the video
// module, not on the path.
#include <iostream>

#include "app/batch_start.h"
#include "draw/painter.h"
#include "platform/errors.h"
#include "platform/format.h"

int main(int argc, char** argv) {
  using namespace tavrel;
  BatchOptions options;
  if (const auto done = ReadBatchCommandLine(argc, argv, options)) return *done;
  const DrawModuleShutdownOnExit drawing;
  // Qt starts on this thread, and its fonts load while Step 1 reads the headers and the first
  // grids are read and painted.
  try {
    LoadDrawModule();
  } catch (const ConvertError& error) {
    std::cerr << kBatchProgramName << ": " << EscapeControls(error.what()) << '\n';
    return kExitUsage;
  }
  return StartBatch(options);
}
