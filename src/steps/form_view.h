#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/color.h"

namespace tavrel {

// What Step 1 and the conversion worker need of the main window. The window implements it; tests
// implement it without a window. Every call runs on the UI thread.
class FormView {
 public:
  virtual ~FormView() = default;

  // The working folder (the folder field's text).
  virtual std::string Folder() = 0;
  // Appends a line to the status log and brings it into view.
  virtual void DebugPrint(const std::string& text) = 0;
  virtual int FileCount() = 0;
  // Entry i of the file list. REQUIRES: 0 <= i < FileCount().
  virtual std::string FileAt(int i) = 0;
  virtual ColorValue StartColor() = 0;
  virtual ColorValue EndColor() = 0;
  // Shows an error that ended a conversion run, like any error of a handler.
  virtual void ReportError(std::exception_ptr error) = 0;
};

// What Step 1 needs beyond that.
class HeaderScanView : public FormView {
 public:
  virtual void ClearLog() = 0;
  virtual void ClearFiles() = 0;
  virtual void AddFile(const std::string& name) = 0;
  virtual void SetFileAt(int i, const std::string& name) = 0;
  // Shows the common range in the two range labels.
  virtual void ShowRange(const std::string& min, const std::string& max) = 0;
  // The program's own message box (OK only, no caption of its own, no icon).
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void SetStep1Enabled(bool enabled) = 0;
  virtual void SetStep2Enabled(bool enabled) = 0;
};

}  // namespace tavrel
