#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "grid/gdal_raster.h"
#include "grid/header_scan.h"

namespace tavrel {

// The files of a run that GDAL reads (--include, or files named on the command line), found and
// described as a folder's grids beside those of its headers.

// Whether the name `name` matches one of the shell patterns `patterns` (a leading dot only by
// a dot of the pattern's own).
bool IncludedName(const std::string& name, const std::vector<std::string>& patterns);

// The entries of `folder` (`entries`, as ReadFolder gives them) read as rasters: plain files
// whose names match `patterns`, but for the grids and headers in `taken` and the files Tavrel
// writes beside its grids; in byte order.
std::vector<std::string> IncludedFiles(const std::string& folder,
                                       const std::vector<std::string>& entries,
                                       const std::vector<std::string>& patterns,
                                       const std::set<std::string>& taken);

// The grids of the rasters `names` of `folder` as `request` asks for them, described on `jobs`
// threads, in the order of `names` and each raster's bands. A file that cannot be described (one
// GDAL cannot open, without the band or variable asked for) is one grid refused, saying why;
// so is a raster too large for a picture. Empty once `stop` returns true.
std::vector<RasterGrid> DescribeRasters(const std::string& folder,
                                        const std::vector<std::string>& names,
                                        const RasterRequest& request, int jobs,
                                        const std::function<bool()>& stop);

// Takes `rasters` into the folder's Step 1, `scan`: each a grid, and each range into the
// common one as a header's is (a raster without a valid value is named as unused).
void FoldRasters(std::vector<RasterGrid> rasters, FolderScan& scan);

}  // namespace tavrel
