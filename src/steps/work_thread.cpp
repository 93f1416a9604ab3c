#include "steps/work_thread.h"

#include "grid/header_scan.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "steps/ui_thread.h"
#include "steps/window_conversion.h"

namespace tavrel {

namespace {

constexpr const char* kSeparatorLine = "------------------------------------------";

}  // namespace

GridOutputs RenderListedGrid(const std::string& path, std::int32_t min, std::int32_t max,
                             const ColorPair& colors) {
  return RenderGridFile(path, min, max, colors, DescribeGrid(path));
}

TWorkThread::TWorkThread(FormView& form, std::int32_t min, std::int32_t max, GridConverter convert)
    : FForm(form), FMinValue(min), FMaxValue(max), convert_(std::move(convert)) {
  Start();
}

TWorkThread::~TWorkThread() { Join(); }

void TWorkThread::RequestStop() {
  FForm.DebugPrint(kStopWarning);
  FStopRequested.store(true);
}

void TWorkThread::Execute() {
  try {
    auto log = [this](const std::string& text) { Synchronize([&] { FForm.DebugPrint(text); }); };
    // The colours are read once, here: later changes in the window do not touch this run.
    const auto take_color = [&](std::size_t first, bool start, const char* format) {
      ColorValue c = 0;
      Synchronize([&] { c = start ? FForm.StartColor() : FForm.EndColor(); });
      FColors[first] = GetRValue(c);
      FColors[first + 1] = GetGValue(c);
      FColors[first + 2] = GetBValue(c);
      log(Format(format, {FColors[first], FColors[first + 1], FColors[first + 2]}));
    };
    take_color(0, true, "Color.Lo: %2.2X%2.2X%2.2X");
    take_color(3, false, "Color.Hi: %2.2X%2.2X%2.2X");

    int n = 0;
    Synchronize([&] { n = FForm.FileCount(); });
    for (int i = 0; i < n; ++i) {
      // The list may have been shortened since the run began; then the run ends here.
      bool present = false;
      Synchronize([&] {
        if (i >= FForm.FileCount()) return;
        FFileName = FForm.FileAt(i);
        FFilePath = JoinPath(FForm.Folder(), FFileName);
        present = true;
      });
      if (!present) return;
      log(kSeparatorLine);
      log(Format("Processing file %s (min: %d - max: %d)", {FFileName, FMinValue, FMaxValue}));
      if (FileExists(FFilePath)) Synchronize([this] { ConvertCurrentFile(); });
      if (FStopRequested.load()) return;
    }
  } catch (const HandOffCancelled&) {
    // The program is ending: nothing more to do or to report.
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      Synchronize([this, error] { FForm.ReportError(error); });
    } catch (const HandOffCancelled&) {
    }
  }
}

void TWorkThread::ConvertCurrentFile() {
  ProcessMessages();
  try {
    const GridOutputs saved = convert_(FFilePath, FMinValue, FMaxValue, FColors);
    if (saved) {
      FForm.DebugPrint(Format("Saved IMG as PNG: %s", {ChangeFileExt(FFileName, ".png")}));
    } else if (!saved.failed.empty()) {
      const std::string output = FFileName + saved.failed;
      FForm.DebugPrint(saved.error == 0 ? "Could not save " + output
                                        : Format("Could not save %s: %s",
                                                 {output, IoError::FromErrno(saved.error).what()}));
    }
  } catch (const GridRefusedError& error) {
    // A grid the window does not convert: said in the log and in the error box, and the run
    // goes on with the next file.
    const GridRefusedError refusal(FFileName + ": " + error.what());
    FForm.DebugPrint(refusal.what());
    FForm.ReportError(std::make_exception_ptr(refusal));
  }
  ProcessMessages();
}

}  // namespace tavrel
