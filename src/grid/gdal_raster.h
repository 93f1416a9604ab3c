#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "grid/grid_source.h"
#include "grid/value_range.h"

namespace tavrel {

// Rasters of GDAL's formats (GeoTIFF, NetCDF, HDF5, VRT, ...) as grids, read through GDAL's
// module, tavrel-gdal.so (grid/gdal_module.cpp), which is loaded when the first of them is
// described or opened: a run on the format's own grids never loads GDAL.

// Why `path` is not given to GDAL: a name of GDAL's virtual file systems ("/vsizip/..."), a
// protocol or connection ("http://...", "NETCDF:\"f.nc\":v") that is no file, or no plain file
// at all (a folder, a device). Empty for a plain file, which GDAL then reads by that name alone.
std::optional<std::string> RefusedRasterPath(const std::string& path);

// Which bands of a raster a run makes grids of.
struct RasterRequest {
  int band = 1;            // --band N
  bool all_bands = false;  // --bands all: each band a grid of its own
  std::string variable;    // --variable NAME: the subdataset of that variable
  bool range = true;       // find each band's range: its exact statistics, else a pass over it
};

// A band of a raster as a grid of a folder.
struct RasterGrid {
  std::string name;  // the grid's name: the file's, or with --bands all "NAME.t0001", ...
  GridDescription description;
  std::optional<RealRange> values;  // its valid values' range, when asked for and it has any
};

// The grids `request` asks of the raster file `name` of `folder`, in band order. Loads the
// GDAL module when first called. Throws ConvertError saying why for a file that is refused
// (RefusedRasterPath) or that GDAL cannot open, a band or variable it does not have, a band it
// cannot read, and when the module cannot be loaded. Any thread.
std::vector<RasterGrid> DescribeRaster(const std::string& folder, const std::string& name,
                                       const RasterRequest& request);

// The description of the raster grid at `grid_path` as a conversion names it: band 1 of the
// raster file of that name ("dem.tif"), or band N of the raster file NAME for "NAME.tN"
// ("sea.nc.t0002", as --bands all names it); none when neither file is there, and for a name of
// the format's own grid files (".img", ".rst"), which GDAL would take for other formats. Loads
// the GDAL module when there is such a file. Throws ConvertError as DescribeRaster.
std::optional<GridDescription> DescribeRasterGrid(const std::string& grid_path);

// The rows of the band `description` (made by DescribeRaster) describes, of the grid at
// `grid_path` (its folder holds the raster's file), placed in `steps`; each reader opens the
// file for itself, so that several jobs read bands at once. Throws ConvertError when it cannot
// be opened.
std::shared_ptr<const GridSource> OpenRaster(const std::string& grid_path,
                                             const GridDescription& description,
                                             const SampleSteps& steps);

// The path of the file of the raster grid at `grid_path`.
std::string RasterFilePath(const std::string& grid_path, const RasterInput& raster);

// Whether the GDAL module is loaded in this process.
bool GdalModuleLoaded();

// `value` in the CF time units `units` ("days since 1950-01-01", "hours since 2000-1-1 6:00")
// of the standard calendar, as an ISO date ("1950-01-02"), with the time of day where it is
// not midnight ("1950-01-02T06:00:00"). Empty for units that are not of that form.
std::optional<std::string> CfTimeText(double value, const std::string& units);

}  // namespace tavrel
