#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outputs/output_settings.h"
#include "outputs/output_sink.h"
#include "render/grid_renderer.h"
#include "render/picture_source.h"

namespace tavrel {

// One file written beside a grid, named by the grid's path and `suffix`; `output` says how the
// run writes its files. An output is made either from what the grid's painting found (`write`)
// or from the picture's rows (`sink`); the other is nullptr.
struct OutputWriter {
  const char* suffix;
  // Whether this grid gets the file at all.
  bool (*wanted)(const RenderedGrid& grid, const OutputSettings& output);
  // Writes the file as the new file `path` (it must not exist yet). Throws IoError.
  void (*write)(const std::string& path, const RenderedGrid& grid, const OutputSettings& output);
  // The sink that writes the file as the new file `path` from the picture's rows. Throws
  // IoError when the file cannot be made.
  std::unique_ptr<OutputSink> (*sink)(const std::string& path, const RenderedGrid& grid,
                                      const OutputSettings& output);
  // Whether the file at `path`, left by an earlier conversion, holds what this output would
  // write for `grid` now, as far as that can be told without painting (`grid` has no picture).
  bool (*current)(const std::string& path, const RenderedGrid& grid, const OutputSettings& output);
  // An output of rasters GDAL read alone: a grid of the format's own neither writes, removes nor
  // asks after a file of its name (GDAL and GIS programs write such side files themselves).
  bool rasters_only = false;
};

// The program's outputs, in the order they are written: the colour table (path + ".colors",
// when there is a table), the PNG (path + ".png"), the world file (path + ".pgw", when the
// grid has a map extent with a positive cell size; it places the map, whatever margin the
// picture has), the thumbnail (path + ".thumb.png", when asked for), the colour bar alone
// (path + ".legend.png", when asked for and the grid has a table with entries) and the settings
// record (path + ".tavrel", when the grid is written with other settings than the defaults in
// something the other files cannot show: the record names them). A new output is one more entry.
const std::vector<OutputWriter>& StandardOutputs();

// Writes the world file of a `columns` x `rows` image covering `extent` as the new file
// `path`: pixel width, 0, 0, minus the pixel height, and the x and y of the upper-left pixel's
// centre, one number a line; `rows_above` rows of pixels of the picture lie above the map (a
// map title's margin), so its upper-left pixel lies that far north. Throws IoError.
void WriteWorldFile(const std::string& path, const MapExtent& extent, int columns, int rows,
                    int rows_above = 0);

// What became of one grid's outputs: the one form a failed write takes, made from the writers'
// exceptions in WriteGridOutputs.
struct GridOutputs {
  bool written = false;               // every wanted output is in place
  std::string failed;                 // when not: the suffix of the output that failed
  int error = 0;                      // and the system's error code of that failure, 0 when unknown
  std::vector<std::string> suffixes;  // when written: the suffixes of the files put in place

  explicit operator bool() const { return written; }
};

// Writes each wanted output of `writers` as `output` says, under a temporary name in the grid's
// folder, in the order of `writers`: those made from the picture's rows are fed together in one
// pass over it, just before the first of them is finished. Then puts them all in place together
// once every one is whole (OutputSet::Commit: a replaced file's mode and group are kept), removing
// with them what is under the names of the outputs the grid does not want (a file or a link, never
// a folder), so that no companion of an earlier conversion stays. The first failure to write or to
// take a name ends it: nothing is put in place or removed and every earlier file of the grid stays
// as it was; `failed` names that output. What the picture's pass throws (IoError for a grid read by
// bands that changed, StopRequested) is thrown, and nothing is put in place either. No link under
// an output's name is ever followed. Any number of threads may write different grids' outputs.
// REQUIRES: the PNG library is bound.
GridOutputs WriteGridOutputs(const std::string& grid_path, RenderedGrid& grid,
                             const OutputSettings& output,
                             const std::vector<OutputWriter>& writers = StandardOutputs());

// The suffixes of the outputs of `writers` that `grid` wants, in order, when each of them is in
// place as a conversion now (writing as `output` says) would leave it: a plain file (not a link)
// that its writer finds current, each no older than the one before it (they are finished in this
// order) and the first no older than `inputs_time` (the newest modification of the grid and its
// header, in nanoseconds since the epoch); and nothing removable under the name of an output the
// grid does not want. Empty otherwise. `grid` is the grid as a conversion now would render it,
// without its image. Reads files only; any thread.
std::optional<std::vector<std::string>> CurrentOutputs(
    const std::string& grid_path, const RenderedGrid& grid, const OutputSettings& output,
    std::int64_t inputs_time, const std::vector<OutputWriter>& writers = StandardOutputs());

}  // namespace tavrel
