#include "batch/raster_inputs.h"

#include <fnmatch.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "batch/batch_convert.h"
#include "outputs/grid_outputs.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/path.h"

namespace tavrel {

namespace {

// The longest side of a picture: libpng's own limit for the rows it reads, which viewers keep.
constexpr int kMostPictureSide = 1'000'000;

// Whether `name` is a file Tavrel writes beside the grid `stem` names: one of its outputs, of
// the grid itself or of one of its bands ("NAME.t0001").
bool OutputOf(const std::string& name, const std::set<std::string>& files) {
  for (const OutputWriter& writer : StandardOutputs()) {
    const std::string suffix = writer.suffix;
    if (!name.ends_with(suffix)) continue;
    std::string stem = name.substr(0, name.size() - suffix.size());
    if (files.contains(stem)) return true;
    const std::size_t band = stem.rfind(".t");
    if (band != std::string::npos && band + 2 < stem.size() &&
        std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(band) + 2, stem.end(),
                    [](char c) { return c >= '0' && c <= '9'; }) &&
        files.contains(stem.substr(0, band))) {
      return true;
    }
  }
  return false;
}

// A grid of `name` that is refused, saying `why`.
RasterGrid RefusedRaster(const std::string& name, const std::string& why) {
  RasterGrid grid;
  grid.name = name;
  grid.description.refusal = why;
  auto input = std::make_shared<RasterInput>();
  input->file = name;
  grid.description.raster = std::move(input);
  return grid;
}

std::int32_t WholeBound(double value) {
  return static_cast<std::int32_t>(std::clamp(value, double(INT32_MIN + 1), double(INT32_MAX)));
}

}  // namespace

bool IncludedName(const std::string& name, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&name](const std::string& pattern) {
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
  });
}

std::vector<std::string> IncludedFiles(const std::string& folder,
                                       const std::vector<std::string>& entries,
                                       const std::vector<std::string>& patterns,
                                       const std::set<std::string>& taken) {
  if (patterns.empty()) return {};
  const std::set<std::string> all(entries.begin(), entries.end());
  std::vector<std::string> files;
  for (const std::string& name : entries) {
    if (taken.contains(name) || !IncludedName(name, patterns) || OutputOf(name, all)) continue;
    if (name.ends_with(".aux.xml")) continue;  // GDAL's side files
    if (EntryTypeOf(JoinPath(folder, name)) == EntryType::kFolder ||
        !FileExists(JoinPath(folder, name))) {
      continue;
    }
    files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<RasterGrid> DescribeRasters(const std::string& folder,
                                        const std::vector<std::string>& names,
                                        const RasterRequest& request, int jobs,
                                        const std::function<bool()>& stop) {
  std::vector<std::vector<RasterGrid>> described(names.size());
  const std::size_t taken = RunJobs(
      names.size(), jobs,
      [&](std::size_t i) {
        try {
          described[i] = DescribeRaster(folder, names[i], request);
        } catch (const std::exception& error) {
          described[i] = {RefusedRaster(names[i], error.what())};
          return;
        }
        for (RasterGrid& grid : described[i]) {
          const GridFormat& format = grid.description.format;
          if (format.width > kMostPictureSide || format.height > kMostPictureSide) {
            grid.description.refusal =
                Format("the raster is %d x %d cells, too large for a picture (at most %d a side)",
                       {format.width, format.height, kMostPictureSide});
          }
        }
      },
      stop);
  if (taken < names.size()) return {};
  std::vector<RasterGrid> grids;
  for (std::vector<RasterGrid>& file : described) {
    for (RasterGrid& grid : file) grids.push_back(std::move(grid));
  }
  return grids;
}

void FoldRasters(std::vector<RasterGrid> rasters, FolderScan& scan) {
  for (RasterGrid& raster : rasters) {
    if (raster.description.refusal.empty()) {
      if (raster.values) {
        const RealRange& v = *raster.values;
        const ValueRange whole{WholeBound(std::floor(v.min)), WholeBound(std::ceil(v.max))};
        if (scan.usable++ == 0) {
          scan.range = whole;
          scan.values = v;
        } else {
          scan.range = {std::min(scan.range.min, whole.min), std::max(scan.range.max, whole.max)};
          scan.values = {std::min(scan.values.min, v.min), std::max(scan.values.max, v.max)};
        }
      } else {
        scan.unused.push_back({raster.name, "holds no valid value", false, false});
      }
    } else {
      scan.unused.push_back(
          {raster.name, "cannot be converted: " + raster.description.refusal, false, true});
    }
    scan.grids.push_back({std::move(raster.name), std::move(raster.description)});
  }
}

}  // namespace tavrel
