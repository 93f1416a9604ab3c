#include "convert/grid_conversion.h"

#include <cstdio>
#include <memory>
#include <new>
#include <tuple>

#include "grid/gdal_raster.h"
#include "grid/grid_source.h"
#include "outputs/color_table_file.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/locked_file.h"
#include "render/color_ramp.h"
#include "render/grid_stream.h"

namespace tavrel {

namespace {

std::string LongerNote(const GridFormat& format) {
  return Format("the grid is longer than %d x %d samples; the rest is not used",
                {format.width, format.height});
}

// What is said of a file shorter than its grid, which is painted as far as it goes.
std::string ShortWarning(std::size_t held, std::size_t whole, const char* unit) {
  return "warning: the grid holds " + std::to_string(held) + " of " + std::to_string(whole) + " " +
         unit + "; the rest is left white";
}

// What a raster GDAL read gives its outputs beyond the painting: its coordinate reference system.
void TakeRasterOutputs(const GridDescription& description, RenderedGrid& rendered) {
  if (!description.raster) return;
  rendered.raster = true;
  rendered.crs = description.raster->crs;
  rendered.crs_axes = description.raster->axis_mapping;
}

std::string WaitNote(std::chrono::milliseconds waited) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", waited.count() / 1000.0);
  return std::string("waited ") + seconds + " s for the grid, which another job or program held";
}

// One grid's road from its file to its painting's start, the same for a conversion and for the
// question whether its outputs are current: what it found on the way, and the grid's rows.
struct Road {
  Road(const std::string& grid_path, const GridDescription& grid, const RenderSettings& paint,
       const ConversionPolicy& rules)
      : path(grid_path), description(grid), settings(paint), policy(rules) {}

  const std::string& path;
  const GridDescription& description;
  const RenderSettings& settings;
  const ConversionPolicy& policy;
  std::string notes;
  bool warning = false;
  // The grid's rows, held whole or read by bands; none for a grid the policy paints white.
  std::shared_ptr<const GridSource> source;

  const GridFormat& format() const { return description.format; }

  void Note(const std::string& note, bool is_warning = false) {
    notes += (notes.empty() ? "" : "; ") + note;
    warning |= is_warning;
  }

  // Notes how much of a binary grid its file of `bytes` holds, when not the grid exactly.
  void BinaryNote(std::uint64_t bytes) {
    if (bytes < format().file_bytes()) {
      Note(ShortWarning(bytes, format().file_bytes(), "bytes"), true);
    } else if (bytes > format().file_bytes()) {
      Note(LongerNote(format()));
    }
  }

  // Notes how much of an ascii grid its file held, when not the grid exactly.
  void AsciiNote(const GridFill& fill) {
    if (fill.samples < format().sample_count()) {
      Note(ShortWarning(fill.samples, format().sample_count(), "samples"), true);
    } else if (fill.longer) {
      Note(LongerNote(format()));
    }
  }

  // What the policy and the grid's description refuse before the grid is opened. Throws
  // GridRefusedError and RangeError.
  void CheckBeforeOpening() const {
    if (policy.honours_refusal && !description.refusal.empty()) {
      throw GridRefusedError(description.refusal);
    }
    const GridFormat& f = format();
    if (policy.most_picture_bytes > 0 && PictureBytes(f) > policy.most_picture_bytes) {
      // The window paints a picture whole, in memory, on its UI thread: a very large one is
      // left to tavrel-batch.
      throw GridRefusedError(Format("its picture would be %d x %d pixels, ", {f.width, f.height}) +
                             SizeText(PictureBytes(f)) +
                             " at 4 bytes a pixel, more than the window paints (" +
                             SizeText(policy.most_picture_bytes) +
                             "); convert it with tavrel-batch, which paints large grids by bands");
    }
    if (policy.checks_range && settings.range) {
      CheckColorRange(settings.range->min, settings.range->max);
      CheckColorTableFileRange(*settings.range, settings.ramp, ValueScale{settings.decimals, 0});
    }
  }

  // Opens and locks the grid, checks its size, and reads it whole or readies its bands as
  // `source`; leaves `source` empty for a grid the policy paints white. Throws IoError and
  // ConvertError for a grid that cannot be read, GridRefusedError.
  void Open() {
    if (description.raster) {
      // A raster GDAL reads: its module opens it; its size is its own.
      if (!description.raster->note.empty()) Note(description.raster->note);
      ReadRows(OpenRaster(path, description, StepsFor(format(), settings)));
      return;
    }
    std::optional<LockedFile> file;
    try {
      file.emplace(LockedFile::Open(path, policy.wait));
    } catch (const IoError&) {
      if (!policy.blank_when_unreadable) throw;
      return;
    }
    if (file->waited().count() > 0) Note(WaitNote(file->waited()));
    CheckGridFileSize(format(), file->size());
    if (format().storage == SampleStorage::kBinary) BinaryNote(file->size());
    ReadRows(OpenGridFile(std::make_shared<const LockedFile>(std::move(*file)), format(),
                          StepsFor(format(), settings)));
  }

  // Reads the grid's rows whole, or readies its bands, as `source`.
  void ReadRows(std::shared_ptr<const GridSource> rows) {
    if (policy.by_bands && PaintedByBands(format())) {
      // Too large to hold whole: painted and written a band at a time.
      source = std::move(rows);
      return;
    }
    try {
      source = std::make_shared<HeldGrid>(rows->ReadWhole());
    } catch (const IoError&) {
      if (!policy.blank_when_unreadable) throw;
    } catch (const ConvertError&) {
      if (!policy.blank_when_unreadable) throw;  // an ascii grid that does not read as numbers
    }
  }

  // The start of the grid's painting, from its rows: its own range, its table and legend. A
  // white picture without a table for a grid the policy paints white. Throws what reading
  // throws, GridRefusedError, RangeError and StopRequested.
  RenderedGrid Start() {
    if (!source) return BlankGrid(format());
    const GridSurvey survey = SurveyGrid(*source, policy.stop, ShowsNoDataSwatch(settings));
    if (format().storage == SampleStorage::kAscii) {
      CheckGridSamplesRead(format(), survey.fill.samples);
      AsciiNote(survey.fill);
    }
    RenderedGrid rendered =
        StartGrid(*source, survey, settings, description.extent, description.units, policy.stop);
    TakeRasterOutputs(description, rendered);
    // A grid painted over its own range: its colour table file is checked now.
    if (rendered.table) {
      CheckColorTableFileRange({rendered.table->range_min(), rendered.table->range_max()},
                               settings.ramp, rendered.table->scale());
    }
    return rendered;
  }
};

}  // namespace

std::pair<GridConversion::Status, std::string> StatusOfError(const std::exception_ptr& error) {
  using Status = GridConversion::Status;
  try {
    std::rethrow_exception(error);
  } catch (const GridRefusedError& refused) {
    return {Status::kRefused, refused.what()};
  } catch (const IoError& io) {  // a grid read by bands that changed meanwhile included
    return {Status::kUnreadable, io.what()};
  } catch (const ConvertError& convert) {
    return {Status::kUnreadable, convert.what()};
  } catch (const StopRequested& stop) {
    return {Status::kStopped, stop.what()};
  } catch (const std::bad_alloc&) {
    return {Status::kFailed, OutOfMemoryError().what()};
  } catch (const std::exception& other) {
    return {Status::kFailed, other.what()};
  }
}

GridConversion ConvertGridFile(const std::string& path, const GridDescription& grid,
                               const RenderSettings& settings, const OutputSettings& output,
                               const ConversionPolicy& policy, const std::string& outputs_path) {
  using Status = GridConversion::Status;
  GridConversion conversion;
  Road road{path, grid, settings, policy};
  try {
    road.CheckBeforeOpening();
    road.Open();
    RenderedGrid rendered = road.Start();
    if (road.source) {
      PaintPicture(std::move(road.source), rendered, policy.stop);  // it holds what it reads
    }
    conversion.notes = road.notes;
    conversion.warning = road.warning;
    conversion.outputs =
        WriteGridOutputs(outputs_path.empty() ? path : outputs_path, rendered, output);
    conversion.status = conversion.outputs ? Status::kConverted : Status::kNotWritten;
    if (conversion.converted()) {
      conversion.range = PaintedRange(rendered);
      if (rendered.table) conversion.scale = rendered.table->scale();
    }
  } catch (const std::exception&) {
    conversion.error = std::current_exception();
    std::tie(conversion.status, conversion.reason) = StatusOfError(conversion.error);
  }
  return conversion;
}

std::optional<RenderedGrid> ExpectedGrid(const std::string& path, const GridDescription& grid,
                                         const RenderSettings& settings,
                                         const ConversionPolicy& policy) {
  Road road{path, grid, settings, policy};
  try {
    road.CheckBeforeOpening();
    if (PaintsOwnRange(grid.format, settings)) {
      road.Open();
      return road.Start();
    }
    // Its outputs do not depend on its samples: the grid is not read, but a conversion would
    // refuse a file far shorter than its header describes.
    const std::optional<std::uint64_t> size =
        FileSize(grid.raster ? RasterFilePath(path, *grid.raster) : path);
    if (!size) return std::nullopt;
    if (!grid.raster) CheckGridFileSize(grid.format, *size);
    RenderedGrid expected =
        StartRender(grid.format, StepsFor(grid.format, settings), std::nullopt, std::nullopt,
                    settings, grid.extent, grid.units, [](SampleHistogram&) {});
    TakeRasterOutputs(grid, expected);
    return expected;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tavrel
