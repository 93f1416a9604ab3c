#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "grid/grid.h"
#include "grid/grid_source.h"
#include "platform/locked_file.h"
#include "render/grid_renderer.h"

namespace tavrel {

// Grids with more cells than this are painted and encoded a band of rows at a time.
inline constexpr std::size_t kBandedGridCells = std::size_t{32} << 20;
// Whether a grid of `format` is: more than kBandedGridCells cells, or than the bound the seam
// sets for tests (0: kBandedGridCells again). Any thread.
bool PaintedByBands(const GridFormat& format);
void SetBandedGridCellsForTesting(std::size_t cells);

// A conversion ended by a stop request before its picture was whole.
class StopRequested : public std::runtime_error {
 public:
  StopRequested() : std::runtime_error("stopped before its picture was whole") {}
};

// A grid read from `file` a band of rows at a time, for grids too large to hold whole (an ascii
// grid's numbers decoded as the file streams): a first pass finds its own range, how much of
// the grid the file holds (the result's `fill`) and builds the table; the result's picture is a
// banded source whose every pass paints each band, composes the legend's rows as they pass and
// hands the rows to the sinks, so that memory stays bounded whatever the grid's size. Its rows
// are those RenderGrid paints for the same grid, pixel for pixel. A binary grid's bands are
// painted on the jobs of the passing thread's JobShare when it has one (CurrentJobShare), several
// at once, and handed to the sinks in order on the passing thread. The returned grid holds `file`
// until it is let go; a pass throws IoError (kFileChanged) for a grid changed meanwhile.
// `stop`, when given, is asked before each band of the range pass and of a picture's pass (on
// the thread that runs it) and before each percentile pass: once it returns true that pass
// throws StopRequested, so that an output being written is left unfinished. Throws IoError,
// ConvertError (an ascii grid's text that is not a number), RangeError, OutOfMemoryError and
// StopRequested. REQUIRES: a QGuiApplication exists.
RenderedGrid RenderGridByBands(std::shared_ptr<const LockedFile> file, const GridFormat& format,
                               const RenderSettings& settings,
                               const std::optional<MapExtent>& extent,
                               const std::string& units = {}, std::function<bool()> stop = {});

// Counts the valid samples of the grid of `source` into `histogram`, a band at a time, in the
// source's steps. Throws IoError and ConvertError as reading the grid does.
void CountGridSamples(const GridSource& source, SampleHistogram& histogram);

}  // namespace tavrel
