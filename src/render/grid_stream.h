#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "grid/grid.h"
#include "grid/grid_source.h"
#include "platform/errors.h"
#include "render/grid_renderer.h"
#include "render/render_settings.h"
#include "render/sample_histogram.h"

namespace tavrel {

// Grids with more cells than this are painted and encoded a band of rows at a time.
inline constexpr std::size_t kBandedGridCells = std::size_t{32} << 20;
// Whether a grid of `format` is: more than kBandedGridCells cells, or than the bound the seam
// sets for tests (0: kBandedGridCells again). Any thread.
bool PaintedByBands(const GridFormat& format);
void SetBandedGridCellsForTesting(std::size_t cells);

// What the first pass over a grid's rows finds: its own range (for a grid painted by its values,
// its own values instead), empty without a valid sample, and how much of the grid the source
// holds.
struct GridSurvey {
  std::optional<ValueRange> own;
  std::optional<RealRange> own_values;
  GridFill fill;
  bool no_data = false;  // a cell is no data (looked for only when asked)
};

// The first pass over the rows of `source`, a band at a time: a grid held whole in one pass, a
// grid read by bands on the jobs of the passing thread's JobShare when it has one and its bands
// can be read at once (CurrentJobShare), joined in order. `stop`, when given, is asked before
// each band of a grid read by bands: once it returns true the pass throws StopRequested. Throws
// what reading throws.
// With `find_no_data`, also whether a cell is no data.
GridSurvey SurveyGrid(const GridSource& source, const std::function<bool()>& stop = {},
                      bool find_no_data = false);

// Whether painting with `settings` asks the survey for no data: a colour bar shows a swatch of
// no data's colour where the picture holds some it does not make transparent.
bool ShowsNoDataSwatch(const RenderSettings& settings);

// What painting the grid of `source` starts from (StartRender), its first pass made: `survey`
// gives its own range and fill, a further pass over its rows its percentiles when the settings
// ask for them (asking `stop` first, for a grid read by bands). No picture yet. Throws what
// StartRender and reading throw, and StopRequested.
RenderedGrid StartGrid(const GridSource& source, const GridSurvey& survey,
                       const RenderSettings& settings, const std::optional<MapExtent>& extent,
                       const std::string& units, const std::function<bool()>& stop = {});

// Gives `rendered` (StartGrid's, of `source`) its picture, all by one painter (PicturePainter):
// a grid the source holds whole is painted now into an image; any other is a banded
// source whose every pass reads and paints each band (composing the legend's rows as they pass)
// and hands the rows to the sinks, so that memory stays bounded whatever the grid's size. Both
// give the same rows, pixel for pixel. A banded picture's bands are painted on the jobs of the
// passing thread's JobShare when it has one and the source reads bands at once, several at
// once, and handed to the sinks in order on the passing thread; it holds `source` until it is
// let go, and a pass throws IoError (kFileChanged) for a grid changed meanwhile, and
// StopRequested once `stop` (when given, asked before each band on the passing thread) returns
// true, so that an output being written is left unfinished. Without a table with entries the
// picture is white. Throws OutOfMemoryError, and ConvertError where the legend's texts need Qt's
// drawing module and it cannot be loaded.
void PaintPicture(std::shared_ptr<const GridSource> source, RenderedGrid& rendered,
                  std::function<bool()> stop = {});

// SurveyGrid, StartGrid and PaintPicture: the grid of `source` painted through `settings`. Any
// number of threads may paint different grids at once.
RenderedGrid RenderRows(std::shared_ptr<const GridSource> source, const RenderSettings& settings,
                        const std::optional<MapExtent>& extent, const std::string& units = {},
                        std::function<bool()> stop = {});

// Counts the valid samples of the grid of `source` into `histogram`, a band at a time, in the
// source's steps. Throws IoError and ConvertError as reading the grid does.
void CountGridSamples(const GridSource& source, SampleHistogram& histogram);

}  // namespace tavrel
