#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "grid/grid.h"
#include "render/render_settings.h"
#include "view/legend_area.h"

namespace tavrel {

// What a grid's settings record (the ".tavrel" file a run of settings other than the defaults
// writes beside the grid) says of its picture.
struct PictureRecord {
  // The legend's style; empty when the record names one this program does not know.
  std::optional<LegendStyle> legend = LegendStyle::kClassic;
  std::string title;  // the legend's title, its escapes undone
  Stretch stretch = Stretch::kLinear;
  std::string map_title;  // the title above the map, its escapes undone
  int scale = 1;          // each cell's pixels along a side
};

// The record at `path`; the defaults' when the file is missing or names none of them.
PictureRecord ReadPictureRecord(const std::string& path);

// How a picture's size agrees with its layout.
enum class PictureFit {
  kExact,  // the size the layout gives
  // A margin beside the map the files cannot tell the width of (a colour bar of classes, whose
  // labels only the colour file holds, or a style this program does not know)
  kMargin,
  kNone,  // another size: the picture is not of the grid as its header is now
};

// Where a grid's map lies in its picture, as the files written with the picture tell (the
// header, the settings record, the colour table file): whatever the legend, the map's cells are
// the picture's pixels from its upper-left corner, one a cell, as wide and high as the header
// says. A classic legend covers some of them in the lower left corner; a colour bar's margin
// lies right of the map, and below it where the bar needs more rows than the map (the bar's
// picture is each map row followed by the margin's row, ComposePictureRow, and the margin's
// size is the bar's own, GridColorBar); `none` adds nothing. A picture without a colour table
// file has no legend. One thread at a time.
class PictureLayout {
 public:
  // The layout of the picture beside `grid_path` of the grid `grid` describes: reads the
  // settings record and the colour table file and, for a classic legend, the grid (its own
  // range, shown in the legend's texts; a grid too large to read at once is measured by the
  // table's ends). The files written with the picture are named `outputs_path` and their
  // suffixes, or `grid_path` and theirs when it is empty. Throws nothing.
  static PictureLayout Read(const std::string& grid_path, const GridDescription& grid,
                            const std::string& outputs_path = {});

  // How a picture of `width` x `height` pixels agrees with this layout.
  PictureFit Fit(int width, int height) const;
  // Places the map below the map title's rows a picture `width` pixels wide gives them, for
  // CellAt and MatchPicture.
  void Place(int width) { map_top_ = MapTop(width); }
  // Takes the reading of the colour table file the picture's own pixels agree with: a colour
  // file's table has an entry for the top of its range, which the file does not tell from
  // another range one longer, and the classic legend's frame may stand a row higher. `pixel`
  // is read during the call only. REQUIRES: Fit() gave kExact for the picture `pixel` reads.
  void MatchPicture(const PicturePixel& pixel);
  // Whether pixel (x, y) of a picture that fits shows cell (x, y): inside the map and not the
  // legend's. For a picture painted at a scale or with a map title, (x, y) is the cell's.
  bool ShowsCell(int x, int y) const;
  // The cell pixel (x, y) of a picture that fits shows, as ShowsCell judges it: the cell of a
  // scale x scale block below the map title's rows; none outside the map or under the legend.
  std::optional<std::pair<int, int>> CellAt(int x, int y) const;

  const std::optional<LegendStyle>& legend_style() const { return style_; }
  // The map's size in the picture: its pixels from the upper-left corner.
  int map_width() const { return map_width_; }
  int map_height() const { return map_height_; }
  // The pixels the classic legend covers (none for another style).
  const LegendArea& classic_legend() const { return legend_; }

 private:
  // The range of the table the colour table file holds, read as a plain table or as one that
  // covers its top.
  ValueRange TableRange(bool covers_top) const;
  LegendArea ClassicLegend(bool covers_top) const;
  // The map title's rows in a picture `width` pixels wide.
  int MapTop(int width) const;

  int map_width_ = 0;
  int map_height_ = 0;
  int scale_ = 1;
  std::string map_title_;
  int map_top_ = 0;  // the map title's rows, as the picture's width gives them (Place)
  std::optional<LegendStyle> style_ = LegendStyle::kClassic;
  std::optional<ColorTableFileSpan> span_;
  ValueRange own_;  // the grid's own range, in the table's units
  std::string title_;
  LegendArea legend_;
  // The sizes of a picture with a colour bar, for each reading of the table.
  std::vector<std::pair<int, int>> bar_sizes_;
};

}  // namespace tavrel
