#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "png/png_writer.h"
#include "render/color_table.h"
#include "render/grid.h"
#include "render/render_settings.h"
#include "render/sample_histogram.h"

namespace tavrel {

struct OutputSettings;  // render/output_settings.h

// The pair (AutoRangeValue, -AutoRangeValue) asks the window's conversion for the grid's own
// range; the legend shows it as a grid's own range when the grid has no valid sample.
constexpr std::int32_t AutoRangeValue = 268435455;

// The "Software" text stored in every PNG the renderer writes.
inline constexpr const char* kSoftwareText = "https://tavrel.example.org/";

// A painted grid, ready to be written: its image with the legend, its colour table (none when
// the range gave none: no colour table file then) and the grid's own range as the legend
// shows it. Move-only.
struct RenderedGrid {
  int width = 0;  // of the picture: the map's, and a colour bar's margin right of it
  int height = 0;
  int map_width = 0;  // of the map: the grid's columns and rows
  int map_height = 0;
  LegendStyle legend = LegendStyle::kClassic;
  RampSpec ramp;                       // what the table was made from
  Stretch stretch = Stretch::kLinear;  // and how values spread over it
  std::string units;                   // the header's value units
  std::unique_ptr<Bitmap> image;
  std::optional<ColorTable> table;
  ValueRange own{AutoRangeValue, -AutoRangeValue};
  std::optional<MapExtent> extent;  // where the grid lies on the map, when its header says
  bool alpha = false;               // the PNG carries an alpha channel
  ColorValue no_data = kWhite;      // the colour of cells without data
  std::string title;                // the legend's title line, its units filled in
  GridFill fill;                    // how much of the grid its file held, when painted by bands
  // The thumbnail's rows (red, green, blue, alpha) when the PNG's writing made them.
  std::optional<std::vector<std::uint8_t>> thumbnail_rows;
  // For a grid painted a band at a time (no image): writes its PNG, from this grid's table and
  // own range, as a new file encoded as `output` says (and its thumbnail's rows, when asked).
  std::function<PngWriteResult(const std::string& path, RenderedGrid& grid,
                               const OutputSettings& output)>
      write_png;
};

// Paints `grid` through `settings`: every sample through the colour table (no data in the
// settings' no-data colour, cells a short file lacks white), then the legend the settings ask
// for (a colour bar in a margin right of the map); `extent` is kept
// for the outputs, `units` fills the title's "{units}". Writes nothing. Throws RangeError for
// a range too wide for a colour table and OutOfMemoryError. REQUIRES: a QGuiApplication
// exists (the legend's texts). Any number of threads may paint different grids at once.
RenderedGrid RenderGrid(const GridView& grid, const RenderSettings& settings,
                        const std::optional<MapExtent>& extent = std::nullopt,
                        const std::string& units = {});

// What painting a grid of `format` starts from, by either road: its size and extent, its own
// range as the legend shows it (`own`: the grid's, empty when it has no valid sample), its
// table through `settings` (none when the range gives none; `samples` counts the grid's
// samples when the settings ask for its percentiles) and its title. No image yet.
RenderedGrid StartRender(const GridFormat& format, const std::optional<ValueRange>& own,
                         const RenderSettings& settings, const std::optional<MapExtent>& extent,
                         const std::string& units, const HistogramPass& samples);

// `title` with "{units}" replaced by `units`.
std::string LegendTitle(const std::string& title, const std::string& units);

// The white image of a grid of `format` that could not be read: no table, no legend.
RenderedGrid BlankGrid(const GridFormat& format);

// Paints rows first_row .. first_row + row_count - 1 of `grid` into the same rows of `image`,
// row by row, cells without data in `no_data`. REQUIRES: table.count() > 0; the rows lie in
// the image.
void PaintRows(const GridView& grid, const ColorTable& table, int first_row, int row_count,
               Bitmap& image, ColorValue no_data = kWhite);

// What became of the window's conversion of one grid: whether its outputs were saved, and when
// not, which output could not be written and why.
struct GridSaved {
  // A conversion that tells no more than whether it saved.
  GridSaved(bool saved = false) : saved(saved) {}  // NOLINT(google-explicit-constructor)
  explicit operator bool() const { return saved; }

  bool saved = false;
  std::string failed;  // the suffix of the output that could not be written (".png"), or empty
  int error = 0;       // and the system's error code of that failure, 0 when unknown
};

// The bytes of the painted picture of a grid of `format` (its raw size): 4 a pixel, one pixel a
// cell.
std::uint64_t PictureBytes(const GridFormat& format);

// The largest picture the window paints (whole, in memory); tavrel-batch paints larger ones a
// band at a time, and its plan line warns of them.
inline constexpr std::uint64_t kLargestWindowPicture = 1'000'000'000;

// A size in bytes as messages give it, to three significant digits: "1.02 GB", "1.6 GB",
// "420 MB", "12 KB", "80 bytes" (units of 1000).
std::string SizeText(std::uint64_t bytes);

// A grid that is not converted at all: a file far shorter than its header describes, or, in
// the window, a picture too large to paint. The message gives the reason and both sizes.
class GridRefusedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a grid of `format` whose file holds only `present` of its samples is refused: fewer
// than half of them, and more than a standard grid's samples missing. A grid of no more samples
// than the standard one is never refused (its short files are painted white where they end).
bool GridFarTooShort(const GridFormat& format, std::uint64_t present);

// Throws GridRefusedError when a grid file of `file_bytes` bytes is refused by GridFarTooShort:
// for a binary grid by the samples it holds; for an ascii grid by the most numbers so many bytes
// can hold (one character and a separator each).
void CheckGridFileSize(const GridFormat& format, std::uint64_t file_bytes);

// The same for an ascii grid once read: `samples` numbers found in it.
void CheckGridSamplesRead(const GridFormat& format, std::uint64_t samples);

// The window's conversion: the grid at `path`, as `grid` describes it, into `path` + ".colors" and
// `path` + ".png" (as WriteGridOutputs writes them) painted over min..max, or the grid's own
// range for the auto-range pair, from `colors` to its end colour. A grid that cannot be opened,
// locked or read whole (one that changes while it is read included) gives a white PNG. Returns
// whether the outputs were saved, and which one failed when not (then none is put in place).
// Throws GridRefusedError before anything is written: for a picture over kLargestWindowPicture
// before the grid is opened, for a file far shorter than its header describes before it is read
// (an ascii grid once read); RangeError before anything is written; and IoError when the colour
// table file fails. REQUIRES: the PNG library is bound; a QGuiApplication exists.
GridSaved RenderGridFile(const std::string& path, std::int32_t min, std::int32_t max,
                         const ColorPair& colors, const GridDescription& grid = GridDescription{});

// The settings of the window's range pair and colours.
RenderSettings WindowSettings(std::int32_t min, std::int32_t max, const ColorPair& colors);

}  // namespace tavrel
