#pragma once

#include <string>
#include <vector>

#include "render/grid_renderer.h"

namespace tavrel {

// Whether an output was written, and the system's error code when it was not (0 when the
// failure was not the file system's).
struct OutputStatus {
  bool written = false;
  int error = 0;
};

// One file written beside a grid, named by the grid's path and `suffix`.
struct OutputWriter {
  const char* suffix;
  // Whether this grid gets the file at all.
  bool (*wanted)(const RenderedGrid& grid);
  // Writes the file as the new file `path` (it must not exist yet).
  OutputStatus (*write)(const std::string& path, RenderedGrid& grid);
};

// The program's outputs, in the order they are written: the colour table (path + ".colors",
// when there is a table), the PNG (path + ".png") and the world file (path + ".pgw", when the
// grid has a map extent with a positive cell size). A new output is one more entry.
const std::vector<OutputWriter>& StandardOutputs();

// Writes the world file of a `columns` x `rows` image covering `extent` as the new file
// `path`: cell width, 0, 0, minus the cell height, and the x and y of the upper-left cell's
// centre, one number a line. Throws IoError.
void WriteWorldFile(const std::string& path, const MapExtent& extent, int columns, int rows);

// What became of one grid's outputs.
struct GridOutputs {
  bool written = false;               // every wanted output is in place
  std::string failed;                 // when not: the suffix of the output that failed
  int error = 0;                      // and the system's error code of that failure, 0 when unknown
  std::vector<std::string> suffixes;  // when written: the suffixes of the files put in place
};

// Writes each wanted output of `writers`, in order, under a temporary name in the grid's
// folder, and puts them all in place together once every one is whole (OutputSet::Commit: a
// replaced file's mode and group are kept). The first failure, in the writing or in taking a
// name, ends it: nothing is put in place and every earlier file of the grid stays as it was;
// `failed` names that output. No link under an output's name is ever followed. Any number of
// threads may write different grids' outputs. REQUIRES: the PNG library is bound.
GridOutputs WriteGridOutputs(const std::string& grid_path, RenderedGrid& grid,
                             const std::vector<OutputWriter>& writers = StandardOutputs());

}  // namespace tavrel
