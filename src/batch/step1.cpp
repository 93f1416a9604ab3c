/*
 * Drives the first step through the view, from listing the headers to folding their range and
 * renaming the entries, each stage using the result of the one before.
 */
#include "batch/step1.h"

#include "batch/header_scan.h"
#include "platform/format.h"

namespace tavrel {

void RunHeaderScan(HeaderScanView& view) {
  view.ClearLog();
  view.SetStep1Enabled(false);
  view.ClearFiles();

  const std::string folder = view.Folder();
  const std::vector<std::string> found = FindHeaderFiles(folder);
  if (found.empty()) {
    view.ShowMessage(kNoHeaderMessage);
    return;
  }
  for (const std::string& name : found) view.AddFile(name);

  const int n = view.FileCount();
  // Read back from the view, so that the fold and the renaming below go by its own indexes rather
  // than those of `found`.
  std::vector<std::string> names;
  names.reserve(n);
  for (int i = 0; i < n; ++i) names.push_back(view.FileAt(i));
  const ValueRange range = FoldHeaders(folder, names).range;

  view.DebugPrint(Format("Min: %.4d - Max: %.4d", {range.min, range.max}));
  for (int i = 0; i < n; ++i) view.SetFileAt(i, ChangeFileExt(names[i], ".img"));
  view.ShowRange(Format("%d", {range.min}), Format("%d", {range.max}));
  view.DebugPrint("You may proceed with step 2!");
  view.SetStep2Enabled(true);
  view.SetStep1Enabled(true);
}

}  // namespace tavrel
