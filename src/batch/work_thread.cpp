/*
 * Converts the form's listed files one after another on a thread of its own. Execute reads the
 * colours, the file count and each name through Synchronize and keeps what ConvertCurrentFile
 * needs in members, then runs that method through Synchronize as well. Errors are handed to the
 * form, and a stop request takes effect between files.
 */
#include "batch/work_thread.h"

#include "batch/header_scan.h"
#include "platform/format.h"
#include "platform/ui_thread.h"

namespace tavrel {

namespace {

constexpr const char* kSeparatorLine = "------------------------------------------";

}  // namespace

TWorkThread::TWorkThread(FormView& form, std::int32_t min, std::int32_t max, GridConverter convert)
    : FForm(form), FMinValue(min), FMaxValue(max), convert_(std::move(convert)) {
  // Started in the body, after the initialisers, so that Execute finds the members ready.
  Start();
}

TWorkThread::~TWorkThread() { Join(); }

void TWorkThread::RequestStop() {
  FForm.DebugPrint(kStopWarning);
  // Only sets a flag, which Execute tests after each file: the file in hand is completed first.
  FStopRequested.store(true);
}

void TWorkThread::Execute() {
  try {
    auto log = [this](const std::string& text) { Synchronize([&] { FForm.DebugPrint(text); }); };
    ColorValue start = 0;
    Synchronize([&] { start = FForm.StartColor(); });
    // Entries 0 to 2 hold the low colour as red, green, blue; 3 to 5 hold the high one.
    FColors[0] = GetRValue(start);
    FColors[1] = GetGValue(start);
    FColors[2] = GetBValue(start);
    log(Format("Color.Lo: %2.2X%2.2X%2.2X", {FColors[0], FColors[1], FColors[2]}));
    ColorValue end = 0;
    Synchronize([&] { end = FForm.EndColor(); });
    FColors[3] = GetRValue(end);
    FColors[4] = GetGValue(end);
    FColors[5] = GetBValue(end);
    log(Format("Color.Hi: %2.2X%2.2X%2.2X", {FColors[3], FColors[4], FColors[5]}));

    int n = 0;
    Synchronize([&] { n = FForm.FileCount(); });
    for (int i = 0; i < n; ++i) {
      // The list may have been shortened since the run began; then the run ends here.
      bool present = false;
      Synchronize([&] {
        // Tested in the same call that reads the name, so the index is checked right before its
        // use.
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
    // Kept as an exception_ptr so that the form receives the error with its own type.
    const std::exception_ptr error = std::current_exception();
    try {
      Synchronize([&] { FForm.ReportError(error); });
    } catch (const HandOffCancelled&) {
    }
  }
}

void TWorkThread::ConvertCurrentFile() {
  ProcessMessages();
  if (convert_(FFilePath, FMinValue, FMaxValue, FColors)) {
    FForm.DebugPrint(Format("Saved IMG as PNG: %s", {ChangeFileExt(FFileName, ".png")}));
  }
  ProcessMessages();
}

}  // namespace tavrel
