#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/thread.h"
#include "render/color_ramp.h"
#include "steps/form_view.h"
#include "steps/window_conversion.h"

namespace tavrel {

inline constexpr const char* kStopWarning = "WARNING: Now committing suicide ...";

// Converts one grid: path, range min, range max, colours; whether its outputs were saved.
using GridConverter =
    std::function<GridOutputs(const std::string&, std::int32_t, std::int32_t, const ColorPair&)>;

// Step 2's conversion of one listed grid: RenderGridFile with the grid as its header (found as
// DescribeGrid finds it) describes it. Throws as RenderGridFile, and as ReadHeader for a
// header that no longer reads.
GridOutputs RenderListedGrid(const std::string& path, std::int32_t min, std::int32_t max,
                             const ColorPair& colors);

// Step 2's worker: walks the window's file list on its own thread, logging each entry and
// handing each existing file's conversion to the UI thread, until the list ends or a stop was
// requested. It reaches the window only through `FForm`, inside hand-offs. A grid whose outputs
// could not be written gets a log line naming the output and why. A grid the conversion refuses
// (GridRefusedError: too large for the window, or far shorter than its header says) gets a log
// line and goes to ReportError, named, and the run goes on; any other error raised by a
// conversion ends the run and goes to ReportError. When hand-offs are cancelled (the program is
// ending) the run ends quietly.
class TWorkThread : public Thread {
 public:
  // Starts the run at once. `form` must outlive the worker.
  TWorkThread(FormView& form, std::int32_t min, std::int32_t max, GridConverter convert);
  // Waits for the run to end. REQUIRES: the UI thread can still run the worker's hand-offs, or
  // they have been cancelled.
  ~TWorkThread() override;

  // UI thread: logs the stop warning and asks the run to end after the entry in hand.
  void RequestStop();
  // Any thread: asks the run to end, without a log line (the program is ending).
  void StopQuietly() { FStopRequested.store(true); }

 protected:
  void Execute() override;

 private:
  void ConvertCurrentFile();

  FormView& FForm;
  std::int32_t FMinValue;
  std::int32_t FMaxValue;
  ColorPair FColors{};
  std::atomic<bool> FStopRequested{false};
  std::string FFileName;
  std::string FFilePath;
  GridConverter convert_;
};

}  // namespace tavrel
