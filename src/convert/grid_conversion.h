#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/grid_refusal.h"
#include "grid/grid.h"
#include "outputs/grid_outputs.h"
#include "outputs/output_settings.h"
#include "render/grid_renderer.h"
#include "render/render_settings.h"

namespace tavrel {

// What the programs do differently when they convert a grid: the window's refusals and its rule
// for a grid it cannot read, tavrel-batch's bands, waits and stop.
struct ConversionPolicy {
  // Refused before the grid is opened: a picture of more bytes than this (the window, which
  // paints whole in memory, up to kLargestWindowPicture); 0: any size.
  std::uint64_t most_picture_bytes = 0;
  // The settings' range is checked before the grid is opened (the window's fields), as wide
  // enough for neither a colour table nor its file.
  bool checks_range = false;
  // A grid whose header's description refuses it (GridDescription::refusal) is not converted;
  // the window converts it as the format it was given says.
  bool honours_refusal = true;
  // A grid that cannot be opened, locked or read whole (one that changes while it is read
  // included) gives a white picture and no colour table (the window's rule), instead of
  // failing.
  bool blank_when_unreadable = false;
  // A grid of more than kBandedGridCells cells is painted and written a band at a time
  // (tavrel-batch); otherwise every grid is held whole.
  bool by_bands = false;
  // How long a grid another job or program holds is waited for before it counts as unreadable.
  std::chrono::milliseconds wait{0};
  // Asked before each band of a grid painted by bands: once it returns true the grid ends
  // there, stopped, and nothing of it is put in place. A grid held whole is converted at once.
  std::function<bool()> stop;
};

// What became of one grid's conversion: its errors as one small set of kinds, made in one
// place, which each program tells its own way (the window's log and box, tavrel-batch's grid
// line and report).
struct GridConversion {
  enum class Status {
    kConverted,   // its outputs are in place
    kRefused,     // not converted at all (GridRefusedError): a refusal of its description, the
                  // policy's, or a file far shorter than its header describes
    kUnreadable,  // it could not be opened or read (IoError, ConvertError), or it changed while
                  // it was read by bands
    kNotWritten,  // an output could not be written: `outputs` says which and why; none in place
    kStopped,     // the policy's stop came while it was painted; none of it in place
    kFailed,      // any other error: a range too wide for its table (RangeError), no memory, ...
  };
  Status status = Status::kFailed;
  std::exception_ptr error;  // the error behind a status other than converted or not written
  std::string reason;        // and its text (no memory said as OutOfMemoryError says it)
  // Notes on a grid that was read: a wait for another holder, a file longer than its grid, or
  // shorter (a `warning`: the rest is white); "; " between them.
  std::string notes;
  bool warning = false;
  GridOutputs outputs;  // what became of its outputs, when it came to writing them
  // The range it was painted over (none without a table with entries) and that range's steps.
  std::optional<ValueRange> range;
  ValueScale scale;

  bool converted() const { return status == Status::kConverted; }
};

// The status of a conversion ended by `error`, by its kind (platform/errors.h), and its text:
// GridRefusedError refused; IoError and ConvertError unreadable; StopRequested stopped; any other
// failed (std::bad_alloc as OutOfMemoryError says it). The one place where a grid's errors
// become its status. REQUIRES: `error` holds a std::exception.
std::pair<GridConversion::Status, std::string> StatusOfError(const std::exception_ptr& error);

// Converts the grid at `path`, as `grid` describes it, painted as `settings` say into the files
// `output` writes beside it (WriteGridOutputs), along one road whatever the program: refusals
// of the policy and a given range's checks, the grid opened and locked (LockedFile::Open,
// waiting as the policy says), its size checked (CheckGridFileSize), read whole into memory
// (HeldGrid) or, by the policy, a band at a time, a first pass for its own range
// (SurveyGrid; an ascii grid's count of numbers checked, CheckGridSamplesRead), its table and
// legend (StartGrid, the table's .colors file checked), its picture (PaintPicture), its
// outputs written and put in place together. A shorter file is painted as far as it goes. Never
// throws for the grid's own errors: they become the result's status. The outputs are named
// `outputs_path` and a suffix each, `path`'s when it is empty (beside the grid). Any number of
// threads may convert different grids at once. REQUIRES: the PNG library is bound.
GridConversion ConvertGridFile(const std::string& path, const GridDescription& grid,
                               const RenderSettings& settings, const OutputSettings& output,
                               const ConversionPolicy& policy,
                               const std::string& outputs_path = {});

// The grid at `path` as a conversion under `policy` would start its painting, along the same
// road without painting: its table and everything else its outputs are made from, so that
// whether they are current (CurrentOutputs) is asked of what a conversion would write. The grid
// is read only when it is painted over its own range or values; otherwise its file's size alone
// is checked (of an ascii grid's numbers, the room its file has for them). Empty where a
// conversion now would refuse the grid or fail before writing. Reads files only; any thread.
std::optional<RenderedGrid> ExpectedGrid(const std::string& path, const GridDescription& grid,
                                         const RenderSettings& settings,
                                         const ConversionPolicy& policy);

}  // namespace tavrel
