#pragma once

#include "grid/header_scan.h"
#include "steps/form_view.h"

namespace tavrel {

// Step 1: clears the log, lists the folder's ".doc" headers (one per grid, as FindGrids takes
// them), folds their common range, logs each header left out, turns the list into the grids'
// names, shows the range and enables Step 2. With no header it shows kNoHeaderMessage and
// Step 1 stays disabled. A header that fails passes out at once as a
// HeaderError with the message of its IoError or ConvertError, leaving Step 1 disabled and the
// list holding the ".doc" names.
void RunHeaderScan(HeaderScanView& view);

}  // namespace tavrel
