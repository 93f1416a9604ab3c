#pragma once

#include "batch/form_view.h"

namespace tavrel {

inline constexpr const char* kNoHeaderMessage = "Could not find any .DOC file";

// Step 1: clears the log, lists the folder's ".doc" headers, folds their common range, turns
// the list into ".img" names, shows the range and enables Step 2. With no header it shows
// kNoHeaderMessage and Step 1 stays disabled. An IoError or ConvertError of a header passes
// out at once, leaving Step 1 disabled and the list holding the ".doc" names.
void RunHeaderScan(HeaderScanView& view);

}  // namespace tavrel
