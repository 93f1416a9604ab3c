#pragma once

#include <memory>

#include "grid/grid.h"
#include "grid/grid_source.h"
#include "platform/locked_file.h"

namespace tavrel {

// A binary grid file as a source of its rows: read whole at once or a band of about a million
// cells at a time (FileBandRows), each reader with its own band's bytes, so that grids too large
// to hold whole are read in bounded memory and several jobs read bands at once.
class BinaryGridFile : public GridFile {
 public:
  BinaryGridFile(std::shared_ptr<const LockedFile> file, const GridFormat& format,
                 const SampleSteps& steps)
      : GridFile(std::move(file), format, steps) {}

  std::unique_ptr<GridRows> Rows(int halo = 0) const override;
};

}  // namespace tavrel
