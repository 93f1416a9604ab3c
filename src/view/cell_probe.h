#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grid/ascii_grid.h"
#include "grid/grid.h"
#include "grid/grid_source.h"
#include "view/legend_area.h"
#include "view/picture_layout.h"

namespace tavrel {

// What the viewer tells of the cells of one grid's picture (one pixel a cell from its upper-left
// corner, row 0 at the top, whatever its legend): the text of its status bar for a pixel, read
// from the grid file itself through the reading code the conversion uses, never from the
// picture's colours. Where the map lies in the picture and what covers it is told by the files
// written with the picture (PictureLayout). Reads files only, and never locks the grid: a
// conversion beside it is neither kept out nor slowed. One thread at a time.
class CellProbe {
 public:
  // The grid at `grid_path`, as its header (found as the conversion finds it) describes it, and
  // the layout of its picture. Reads the header, the settings record, the colour table file
  // and, when there is a classic legend, the grid once. Throws nothing: a header that is
  // missing or does not read becomes a note every cell shows. The files written with the
  // picture are named `outputs_path` and their suffixes (a run's output folder's), or, when it
  // is empty, `grid_path` and theirs. A grid without a header that is a raster GDAL reads
  // (DescribeRasterGrid: "dem.tif", "sea.nc.t0002") is described, and its values read, through
  // GDAL.
  explicit CellProbe(std::string grid_path, const std::string& outputs_path = {});
  // The grid at `grid_path` as `description` describes it (a raster's, as the run described it).
  CellProbe(std::string grid_path, GridDescription description,
            const std::string& outputs_path = {});

  // Tells the probe of the picture shown: `width` x `height` pixels, its file last changed at
  // `modified_ns`, its pixels read through `pixel` during the call (when given: which legend
  // it carries, where its files alone leave two). Sets picture_note(); a picture of another size
  // than its layout gives (or, with a margin the files cannot measure, older than the header)
  // makes TextAt tell every pixel why.
  void SetPicture(int width, int height, std::optional<std::int64_t> modified_ns,
                  const PicturePixel& pixel = {});

  // The status bar's text for pixel (x, y) of the grid's picture:
  //   "column 120, row 45 | X 500123.50, Y 4100456.00 | 812 m"
  // the cell's column and row, the map X and Y of its centre when the header gives an extent,
  // then its value: a real value with its decimals and the header's value units, "no data", "no
  // data in the file" for a cell a short file lacks, or a note when the grid cannot be read or
  // changed while it was read. Empty outside the map and over the legend. The header's note for
  // every pixel when it is missing or does not read; when the picture shown is not of its layout's
  // size, that. Reads the grid file at each call (an ascii grid's row is kept while its file stays
  // as it was, and where every kMarkRows-th of its rows starts, so that a row is found without
  // reading the file from its start).
  std::string TextAt(int x, int y);

  // What the viewer shows in place of a picture when the grid has none: that it has no header,
  // or no picture yet.
  std::string NoPictureNote() const;
  // Of the picture SetPicture told of: that it is older than the grid or its header; empty
  // otherwise.
  const std::string& picture_note() const { return picture_note_; }
  // Whether the grid or its header changed (or a header came or went) since the probe was made.
  bool InputsChanged() const;

  const GridDescription& description() const { return description_; }
  // The note every cell shows when the header is missing or does not read; empty otherwise.
  const std::string& header_note() const { return header_note_; }
  // The pixels the picture's classic legend covers (none for another style).
  const LegendArea& legend() const { return layout_.classic_legend(); }
  const PictureLayout& layout() const { return layout_; }

 private:
  // The value text of cell (column, row), read now.
  std::string ValueText(int column, int row);
  // Through the grid's source (a binary file's, a raster's), kept open while the probe is.
  std::string SourceValueText(int column, int row);
  // An ascii file's row, found from the marks of the rows before it: its source reads it as a
  // stream, from its start.
  std::string AsciiValueText(int column, int row);
  // A value's number followed by the header's units, when it names any.
  std::string WithUnits(std::string number) const;

  std::string path_;
  std::string data_path_;  // the file of its values: the grid's, or its raster's
  std::optional<std::string> header_path_;
  // When the grid and its header were last changed, as the probe found them.
  std::optional<std::int64_t> grid_time_;
  std::optional<std::int64_t> header_time_;
  GridDescription description_;
  std::string header_note_;
  PictureLayout layout_;
  std::string size_note_;  // the picture shown is not of the layout's size
  std::string picture_note_;
  // The source of a binary or raster grid's values and its reader, opened at the first value.
  std::shared_ptr<const GridSource> source_;
  std::unique_ptr<GridRows> rows_;
  // An ascii grid's last row read, and the file's size and time it was read from.
  struct AsciiRow {
    int row = -1;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::vector<double> values;  // the cells the file holds, NaN for no data
  };
  AsciiRow ascii_row_;
  // Where the ascii grid's rows 0, kMarkRows, 2 kMarkRows ... start, as far as it was read, in
  // the file of the size and time of ascii_row_.
  static constexpr int kMarkRows = 16;
  std::vector<AsciiSampleReader::Mark> row_marks_;
};

// The map X and Y of the centre of cell (column, row) of a grid of `columns` x `rows` cells
// covering `extent`, as "X 500123.50, Y 4100456.00": two decimals, more when half a cell needs
// them.
std::string MapPositionText(const MapExtent& extent, int columns, int rows, int column, int row);

// The last part of `path` as the viewer's texts name it: UTF-8 as it is, other bytes (and
// control characters) as escapes ("caf\xE9.img").
std::string ShownFileName(const std::string& path);

// A sample's value as the status bar shows it: whole numbers without a point, others with the
// decimals that tell the value (812, 812.25, -0.1); a 32-bit real with its own precision's.
std::string ValueNumberText(double value);
std::string ValueNumberText(float value);

}  // namespace tavrel
