#pragma once

#include <optional>
#include <string>
#include <vector>

#include "draw/bitmap.h"
#include "draw/painter.h"
#include "platform/color.h"
#include "render/stretch.h"

namespace tavrel {

struct RenderedGrid;  // render/grid_renderer.h

// One class of a class legend: a swatch of its colour and its label beside it; or, when
// `summary`, a line of text in a class's place that counts the classes left out.
struct ColorBarClass {
  ColorValue color = kWhite;
  std::string label;
  bool summary = false;
};

// What a colour bar shows: the painted range, spaced by its stretch, the colour of each value
// in it, whether the grid holds values beyond either end (a triangle in the colour they take
// there), and the title and units above it. With `classes`, a class legend in its place: one
// swatch a class, top to bottom in their order, each with its label, below the title and units.
// `least_width` and `least_height`: the margin takes at least this many columns and rows (the
// frames of a film take the largest of theirs), white right of and below its own.
struct ColorBarContent {
  double min = 0;
  double max = 0;
  Stretch stretch = Stretch::kLinear;
  ColorValue below_color = kWhite;
  ColorValue above_color = kWhite;
  bool below = false;
  bool above = false;
  std::string title;
  std::string units;
  std::vector<ColorBarClass> classes;
  int least_width = 0;
  int least_height = 0;
  // A swatch of no data's colour, labelled kNoDataLabel: below the bar, or a class of its own
  // after the others; none when empty.
  std::optional<ColorValue> no_data;
  // Drawn this many times as large as beside a map of 1 / scale of its rows: fonts, lines,
  // ticks and margins (a picture painted at a scale, RenderSettings::scale).
  int scale = 1;
};

// The size of a colour bar's texts beside a picture of `picture_height` rows, and their face:
// whatever else is written on a picture (a film's frame labels) takes them, to read as the bar.
int ColorBarFontPixels(int picture_height);
// Throws ConvertError when Qt's drawing module cannot be loaded.
Font ColorBarFont(int pixels);

// A vertical colour bar laid out in a margin right of a map: its size follows the picture's
// height (not the range), its font grows with the picture (12 pixels up to pictures of 300
// rows, then with the square root of their height), 4 to 8 ticks at nice values (NiceTicks)
// right of it, labelled with TickLabels, the title and units above it, and a triangle at an
// end where the grid holds values beyond it. A class legend has no bar: its swatches take the
// font the picture's height allows (down to 12 pixels), then more columns (up to four), then
// rows below the map, as the bar does, up to kLeastColumnRows a column; classes beyond what
// that shows are summarised: the first ones, a line that counts the rest, and the last. Made
// on any thread; read-only once made.
//
// The margin is bounded whatever its texts (an em is font_pixels()): the title wraps within
// the margin the bar and its labels take (or kWrapEms), in at most kMostTitleLines lines; the
// units are cut to kMostHeadingEms, a class's label to kMostLabelEms, with an ellipsis ("…",
// or "..." where the font lacks it), so that a bar's margin is at most 34 em wide and a class
// legend's 96 em, and a picture grows below a low map to at most 42 em (unless the content's
// least size asks for more). With a no-data colour, a swatch of it labelled kNoDataLabel
// stands at the margin's foot, below the bar.
// The texts are measured and drawn through Qt's drawing module (draw/painter.h): making a bar
// throws ConvertError when the module cannot be loaded.
class ColorBar {
 public:
  static constexpr const char* kNoDataLabel = "no data";
  static constexpr int kMostHeadingEms = 32;
  // A title wider than the bar and its labels (or than this many ems, if wider) wraps, in at
  // most kMostTitleLines lines.
  static constexpr int kWrapEms = 12;
  static constexpr int kMostTitleLines = 3;
  static constexpr int kMostLabelEms = 20;
  static constexpr int kMostColumns = 4;
  // The rows a column of classes may take below a map too low to hold them.
  static constexpr int kLeastColumnRows = 25;

  // The most classes a legend beside a map of `map_height` rows shows, with `heading_lines`
  // lines of title and units above them: kMostColumns columns of the rows the map holds at the
  // smallest font, or of kLeastColumnRows when it holds fewer.
  static int MostClasses(int map_height, int heading_lines);
  // The lines above the bar or the classes: the title's, and the units' when the title does
  // not hold them.
  static int HeadingLines(const std::string& title, const std::string& units);

  // The bar beside a map of `map_height` rows, whose colours `color_at` gives for a value of
  // the range. REQUIRES: content.min <= content.max.
  template <typename ColorAt>
  ColorBar(const ColorBarContent& content, int map_height, const ColorAt& color_at)
      : content_(content) {
    LayOut(map_height);
    for (int y = bar_top_; y < bar_bottom_; ++y) bar_colors_.push_back(color_at(RowValue(y)));
  }

  // The margin's columns.
  int width() const { return width_; }
  // The picture's rows: the map's, or more when the map is too low for a readable bar (the
  // rows below the map are white).
  int picture_height() const { return picture_height_; }
  int font_pixels() const { return font_; }
  // The bar's coloured rows, top row first, and its columns, in the margin's coordinates.
  int bar_top() const { return bar_top_; }
  int bar_bottom() const { return bar_bottom_; }
  int bar_left() const { return bar_left_; }
  int bar_right() const { return bar_left_ + bar_width_; }
  const std::vector<double>& ticks() const { return ticks_; }
  const std::vector<std::string>& labels() const { return labels_; }
  // The title's lines as drawn (wrapped, the last cut to fit); the units line (cut to fit),
  // empty when unused.
  const std::vector<std::string>& title_lines() const { return title_lines_; }
  const std::string& units() const { return content_.units; }
  // A class legend's classes as shown, in order: summarised, their labels cut to fit.
  const std::vector<ColorBarClass>& classes() const { return content_.classes; }
  // A class legend's swatches, in the order of classes(): the coloured pixels, in the
  // margin's coordinates (an outline lies just outside); a summary's is left blank, its text
  // beside it where a label would be.
  struct Swatch {
    int left, top, width, height;
  };
  const std::vector<Swatch>& swatches() const { return swatches_; }
  int columns() const { return columns_; }
  // A bar's no-data swatch (its coloured pixels, an outline just outside), when it has one.
  const std::optional<Swatch>& no_data_swatch() const { return no_data_swatch_; }
  // The margin row (fractional) of the value `v`. REQUIRES: v in the range.
  double ValueRow(double v) const;

  // Draws rows first .. first + count - 1 of the margin into `pixels` (resized to width() x
  // count, row after row): the same pixels whichever rows are drawn at a time (the texts and
  // triangles are drawn once, when the bar is made).
  void DrawRows(int first, int count, std::vector<Pixel>& pixels) const;

 private:
  // A small picture drawn once and copied into the rows that cross it: its white pixels are
  // left out.
  struct Stamp {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;
  };
  // A rectangle of pixels of one colour: the outlines, the ticks and the swatches.
  struct Block {
    int left, top, width, height;
    ColorValue color = kBlack;
  };

  // The font and the lengths that follow it: padding, line height and width.
  void SetFont(int font);
  void LayOut(int map_height);
  // Cuts the units line to fit the margin at the font set.
  void FitHeading();
  // Wraps the title at the font set (`font`) to the margin its other texts reach, from column
  // 0 to `text_right`: the heading's lines.
  int WrapTitle(const Font& font, int text_right);
  // The column the heading's texts reach.
  int HeadingRight(const Font& font) const;
  void MakeStamps();
  // A class legend's layout, in place of the bar's.
  // `first_pass`: the classes are summarised to what shows, and laid out again once the
  // title's lines are known.
  void LayOutClasses(int map_height, int lines, bool first_pass);
  // The value the middle of bar row y stands for.
  double RowValue(int y) const;

  ColorBarContent content_;
  std::vector<double> ticks_;
  std::vector<std::string> labels_;
  std::vector<std::string> title_lines_;
  std::vector<ColorValue> bar_colors_;  // a colour per bar row, from bar_top_ down
  std::vector<Stamp> stamps_;
  std::vector<Block> blocks_;  // drawn over the stamps, in order
  std::vector<Swatch> swatches_;
  std::optional<Swatch> no_data_swatch_;
  int columns_ = 0;
  int picture_height_ = 0;
  int width_ = 0;
  int font_ = 0;
  int pad_ = 0;
  int line_height_ = 0;
  int line_width_ = 1;  // of outlines and ticks
  int bar_left_ = 0;
  int bar_width_ = 0;
  int bar_top_ = 0;
  int bar_bottom_ = 0;
  int triangle_ = 0;  // height
  int tick_length_ = 0;
  int label_left_ = 0;
};

// The pixels of a colour bar's text beside a map of `map_height` rows (at scale 1): 12 up to
// 300 rows, then growing with the square root of the height.
int BarFontPixels(int map_height);

// The bar of a painted grid (which has a table with entries): its range, colours and triangles
// from the grid's table and own range, its title and units, its least size from the grid's
// settings. The grid must outlive the call only.
ColorBar GridColorBar(const RenderedGrid& grid);

// A picture's row: the map's row (`map_width` pixels) then the margin's; `out` may be the map
// row itself, which then only gets the margin's.
void ComposePictureRow(const Pixel* map_row, int map_width, const Pixel* margin_row,
                       int margin_width, Pixel* out);

}  // namespace tavrel
