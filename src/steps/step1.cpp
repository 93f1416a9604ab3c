#include "steps/step1.h"

#include "grid/header_scan.h"
#include "platform/file_system.h"
#include "platform/format.h"

namespace tavrel {

void RunHeaderScan(HeaderScanView& view) {
  view.ClearLog();
  view.SetStep1Enabled(false);
  view.ClearFiles();

  const std::string folder = view.Folder();
  const FolderGrids found = FindGrids(TryReadFolder(folder).value_or(std::vector<std::string>{}));
  if (found.headers.empty()) {
    view.ShowMessage(kNoHeaderMessage);
    return;
  }
  for (const std::string& name : found.headers) view.AddFile(name);

  const int n = view.FileCount();
  std::vector<std::string> names;
  names.reserve(n);
  for (int i = 0; i < n; ++i) names.push_back(view.FileAt(i));
  const ValueRange range = FoldHeaders(folder, names).range;

  for (const LeftOutHeader& left_out : found.left_out) view.DebugPrint(LeftOutText(left_out));
  view.DebugPrint(Format("Min: %.4d - Max: %.4d", {range.min, range.max}));
  for (int i = 0; i < n; ++i) view.SetFileAt(i, found.grids[static_cast<std::size_t>(i)]);
  view.ShowRange(Format("%d", {range.min}), Format("%d", {range.max}));
  view.DebugPrint("You may proceed with step 2!");
  view.SetStep2Enabled(true);
  view.SetStep1Enabled(true);
}

}  // namespace tavrel
