#include "render/color_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>

#include "draw/painter.h"
#include "render/color_file.h"
#include "render/grid_renderer.h"
#include "render/nice_ticks.h"
#include "render/ramp_colors.h"

namespace tavrel {

namespace {

constexpr int kSmallestFont = 12;

Font BarFont(int pixels) { return Font(FontFace::kBar, pixels); }

// 12 pixels up to pictures of 300 rows, then growing with the square root of the height: large
// enough to read at 100 % on a picture of 20,000 rows (98 pixels) without crowding small ones.
int FontFor(int picture_height) {
  return std::max(kSmallestFont,
                  static_cast<int>(std::lround(12 * std::sqrt(picture_height / 300.0))));
}

int Round(double x) { return static_cast<int>(std::lround(x)); }

// Whether the units get a line of their own: the title does not hold them.
bool UnitsLine(const std::string& title, const std::string& units) {
  return !units.empty() && title.find(units) == std::string::npos;
}

// The lengths that follow the font: padding, the heading's line height, and a class row's.
int Padding(int font) { return std::max(4, Round(0.7 * font)); }
int LineHeight(int font) { return Round(1.3 * font); }
int ClassRowHeight(int font) { return Round(1.5 * font); }
// The top of the classes' rows, below `lines` lines of heading.
int ClassRowsTop(int font, int lines) {
  return Padding(font) + lines * LineHeight(font) + (lines > 0 ? Round(0.5 * font) : 0);
}
// The rows of classes a column holds in a picture of `height` rows at `font`.
int ColumnRows(int font, int height, int lines) {
  return std::max(0, (height - Padding(font) - ClassRowsTop(font, lines)) / ClassRowHeight(font));
}

// The classes a legend shows when it can show `most` (at least 3) of `count`, `class_at(i)`
// giving the i-th in order: all of them when they fit; else the first most - 2, a line that
// counts the others, and the last. `class_at` is asked for those only.
template <typename ClassAt>
std::vector<ColorBarClass> ShownClasses(std::size_t count, std::size_t most,
                                        const ClassAt& class_at) {
  std::vector<ColorBarClass> shown;
  const std::size_t first = count <= most ? count : most - 2;
  shown.reserve(std::min(count, most));
  for (std::size_t i = 0; i < first; ++i) shown.push_back(class_at(i));
  if (first == count) return shown;
  const std::string ellipsis = BarFont(kSmallestFont).Has(U'\u2026') ? "\xE2\x80\xA6" : "...";
  shown.push_back(
      {kWhite, ellipsis + " " + std::to_string(count - first - 1) + " more classes", true});
  shown.push_back(class_at(count - 1));
  return shown;
}

// The classes of a colour file whose entries carry labels and whose mode colours classes rather
// than a continuum: its entries in value order (equal values in the file's order; a percentage
// placed in `min`..`max`), an entry without a label named by its value, then the no-data
// entry when it has a label; summarised to `most` (ShownClasses), of which only those shown are
// put in order and labelled. None for any other ramp.
std::vector<ColorBarClass> ColorFileClasses(const RampSpec& ramp, double min, double max,
                                            std::size_t most) {
  const auto* colors = std::get_if<ColorFileRamp>(&ramp);
  if (colors == nullptr || !colors->file || !colors->file->has_labels() ||
      colors->mode == ColorFileMode::kInterpolate) {
    return {};
  }
  const std::vector<ColorFile::Entry>& entries = colors->file->entries();
  struct Placed {
    double value;
    std::size_t index;  // in the file: the order of equal values
  };
  std::vector<Placed> placed;
  placed.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ColorFile::Entry& entry = entries[i];
    placed.push_back({entry.percent ? min + entry.value * (max - min) : entry.value, i});
  }
  const bool no_data = colors->file->no_data() && !colors->file->no_data_label().empty();
  const std::size_t count = placed.size() + (no_data ? 1 : 0);
  const auto before = [](const Placed& a, const Placed& b) {
    return a.value < b.value || (a.value == b.value && a.index < b.index);
  };
  // The first shown in order, and the last value class at the end when it is shown last.
  const std::size_t first = count <= most ? placed.size() : most - 2;
  std::partial_sort(placed.begin(), placed.begin() + std::ptrdiff_t(first), placed.end(), before);
  if (count > most && !no_data) {
    std::iter_swap(std::max_element(placed.begin() + std::ptrdiff_t(first), placed.end(), before),
                   placed.end() - 1);
  }
  return ShownClasses(count, most, [&](std::size_t i) -> ColorBarClass {
    if (no_data && i == count - 1) {
      return {*colors->file->no_data(), colors->file->no_data_label()};
    }
    const Placed& p = i < first ? placed[i] : placed.back();
    const ColorFile::Entry& entry = entries[p.index];
    if (!entry.label.empty()) return {entry.color, entry.label};
    char number[32];
    std::snprintf(number, sizeof number, "%g", p.value);
    return {entry.color, number};
  });
}

}  // namespace

int ColorBarFontPixels(int picture_height) { return FontFor(picture_height); }

Font ColorBarFont(int pixels) { return BarFont(pixels); }

int ColorBar::MostClasses(int map_height, int heading_lines) {
  return kMostColumns *
         std::max(ColumnRows(kSmallestFont, map_height, heading_lines), kLeastColumnRows);
}

int ColorBar::HeadingLines(const std::string& title, const std::string& units) {
  return (title.empty() ? 0 : 1) + (UnitsLine(title, units) ? 1 : 0);
}

void ColorBar::SetFont(int font) {
  font_ = font;
  pad_ = Padding(font);
  line_height_ = LineHeight(font);
  line_width_ = std::max(std::max(1, content_.scale), Round(font / 14.0));
}

void ColorBar::FitHeading() {
  const Font font = BarFont(font_);
  content_.units = font.Fitted(content_.units, kMostHeadingEms * font_);
}

int ColorBar::WrapTitle(const Font& font, int text_right) {
  title_lines_ =
      font.Wrapped(content_.title, std::max(kWrapEms * font_, text_right - pad_), kMostTitleLines);
  return static_cast<int>(title_lines_.size()) + (content_.units.empty() ? 0 : 1);
}

void ColorBar::LayOut(int map_height) {
  const int lines = HeadingLines(content_.title, content_.units);
  if (!UnitsLine(content_.title, content_.units)) content_.units.clear();  // the title shows them
  const int s = std::max(1, content_.scale);
  const int smallest = kSmallestFont * s;
  // The font a picture 1 / s as high takes, s times as large.
  const auto font_for = [s](int height) { return s * FontFor(height / s); };
  if (!content_.classes.empty()) {
    LayOutClasses(map_height, lines, true);
    MakeStamps();
    return;
  }
  ticks_ = NiceTicks(content_.min, content_.max, content_.stretch);
  labels_ = TickLabels(ticks_, content_.stretch);
  // Every length follows the font; the bar takes the height the rest leaves, at least room for
  // eight labels, and the picture grows below the map when even the smallest font needs more.
  // The title wraps within the margin the bar and its labels take, or kWrapEms if wider.
  const auto lay_out = [&](int font, int height) {
    SetFont(font);
    bar_width_ = Round(1.2 * font);
    triangle_ = bar_width_;
    const int end_room = std::max(Round(0.6 * font), triangle_ + line_width_ + 1);
    bar_left_ = pad_;
    tick_length_ = Round(0.4 * font);
    label_left_ = bar_left_ + bar_width_ + line_width_ + tick_length_ + Round(0.3 * font);
    const Font measure = BarFont(font);
    int labels_right = 0;
    for (const std::string& label : labels_) {
      labels_right = std::max(labels_right, label_left_ + measure.Advance(label));
    }
    if (content_.no_data) {
      labels_right = std::max(labels_right, label_left_ + measure.Advance(kNoDataLabel));
    }
    const int heading = content_.title.empty() ? lines : WrapTitle(measure, labels_right);
    bar_top_ = pad_ + heading * line_height_ + (heading > 0 ? Round(0.5 * font) : 0) + end_room;
    bar_bottom_ = height - pad_ - end_room;
    if (content_.no_data) {
      // The swatch at the margin's foot, as wide as the bar, a font's height high.
      const int swatch_top = height - pad_ - font;
      no_data_swatch_ = Swatch{bar_left_, swatch_top, bar_width_, font};
      bar_bottom_ = swatch_top - line_width_ - Round(0.8 * font) - end_room;
    }
    return bar_bottom_ - bar_top_ >= Round(8 * 1.4 * font);
  };
  picture_height_ = map_height;
  if (!lay_out(smallest, picture_height_)) {
    picture_height_ += Round(8 * 1.4 * smallest) - (bar_bottom_ - bar_top_);
  }
  for (int font = font_for(picture_height_); !lay_out(font, picture_height_); --font) {
  }
  FitHeading();

  const Font font = BarFont(font_);
  int text_width = 0;
  for (const std::string& label : labels_) {
    text_width = std::max(text_width, label_left_ + font.Advance(label));
  }
  if (no_data_swatch_) {
    text_width = std::max(text_width, label_left_ + font.Advance(kNoDataLabel));
  }
  text_width = std::max(text_width, HeadingRight(font));
  width_ = std::max(text_width + pad_, content_.least_width);
  picture_height_ = std::max(picture_height_, content_.least_height);
  MakeStamps();
}

int ColorBar::HeadingRight(const Font& font) const {
  int right = pad_ + font.Advance(content_.units);
  for (const std::string& line : title_lines_) right = std::max(right, pad_ + font.Advance(line));
  return right;
}

void ColorBar::LayOutClasses(int map_height, int lines, bool first_pass) {
  const int s = std::max(1, content_.scale);
  const std::size_t most = std::size_t(MostClasses(map_height / s, lines));
  if (first_pass && content_.classes.size() > most) {
    std::vector<ColorBarClass>& all = content_.classes;
    all = ShownClasses(all.size(), most, [&all](std::size_t i) { return std::move(all[i]); });
  }
  const int count = static_cast<int>(content_.classes.size());
  // The rows of swatches a column holds in a picture of `height` rows at `font`.
  const auto lay_out = [&](int font, int height) {
    SetFont(font);
    return ColumnRows(font, height, lines);
  };
  picture_height_ = map_height;
  int font = s * FontFor(picture_height_ / s);
  while (font > kSmallestFont * s && lay_out(font, picture_height_) < count) --font;
  int per_column = lay_out(font, picture_height_);
  const int row_height = ClassRowHeight(font_);
  const int rows_top = ClassRowsTop(font_, lines);
  const int fewest = (count + kMostColumns - 1) / kMostColumns;
  if (per_column < fewest) {
    // Rows below the map, and at least the heading's above them on a map lower than that.
    picture_height_ = std::max(picture_height_ + (fewest - per_column) * row_height,
                               rows_top + fewest * row_height + pad_);
    per_column = fewest;
  }
  per_column = std::min(per_column, count);
  columns_ = (count + per_column - 1) / per_column;
  per_column = (count + columns_ - 1) / columns_;  // columns as even as they go

  FitHeading();
  const Font text = BarFont(font_);
  for (ColorBarClass& shown : content_.classes) {
    shown.label = text.Fitted(shown.label, kMostLabelEms * font_);
  }
  const int swatch_width = Round(1.6 * font_);
  const int swatch_height = font_;
  const int gap = Round(0.5 * font_);
  int left = pad_;
  int right = 0;
  for (int column = 0; column < columns_; ++column) {
    int text_width = 0;
    for (int i = column * per_column; i < std::min(count, (column + 1) * per_column); ++i) {
      const int top =
          rows_top + (i - column * per_column) * row_height + (row_height - swatch_height) / 2;
      swatches_.push_back({left, top, swatch_width, swatch_height});
      text_width = std::max(text_width, text.Advance(content_.classes[std::size_t(i)].label));
    }
    right = left + swatch_width + line_width_ + gap + text_width;
    left = right + 2 * pad_;
  }
  // The title wraps within the classes' columns, or kWrapEms if wider; more lines than this
  // layout left room for lay it out again below them.
  if (!content_.title.empty() && WrapTitle(text, right) != lines && first_pass) {
    swatches_.clear();
    LayOutClasses(map_height, WrapTitle(text, right), false);
    return;
  }
  right = std::max(right, HeadingRight(text));
  width_ = std::max(right + pad_, content_.least_width);
  picture_height_ = std::max(picture_height_, content_.least_height);
}

double ColorBar::RowValue(int y) const {
  // The middle of the row, as a fraction of the bar from its bottom.
  const double t = (bar_bottom_ - (y + 0.5)) / (bar_bottom_ - bar_top_);
  if (content_.max == content_.min) return content_.min;
  const double low = Stretched(content_.stretch, content_.min);
  const double high = Stretched(content_.stretch, content_.max);
  return std::clamp(Unstretched(content_.stretch, low + t * (high - low)), content_.min,
                    content_.max);
}

void ColorBar::MakeStamps() {
  const Font font = BarFont(font_);
  const auto stamp = [&](int left, int top, int width, int height, const auto& draw) {
    Stamp made{
        left, top, width, height,
        std::vector<Pixel>(std::size_t(width) * std::size_t(height), PixelFromColor(kWhite))};
    {
      Painter painter(
          {made.pixels.data(), width, height, std::ptrdiff_t(width) * 4, SurfaceFormat::kPixels},
          /*antialias=*/true);
      painter.Translate(-left, -top);
      draw(painter);
    }
    stamps_.push_back(std::move(made));
  };
  const auto text = [&](int left, double baseline, const std::string& line) {
    const int top = static_cast<int>(std::floor(baseline)) - font.ascent() - 1;
    stamp(left, top, font.Advance(line) + 2, font.height() + 3,
          [&](Painter& painter) { painter.Text(font, left, baseline, line, Opaque(kBlack)); });
  };
  const int lw = line_width_;
  const double text_middle = (font.ascent() - font.descent()) / 2.0;
  // A swatch in its colour within an outline.
  const auto swatch = [&](const Swatch& s, ColorValue color) {
    blocks_.push_back({s.left, s.top, s.width, s.height, color});
    blocks_.push_back({s.left - lw, s.top - lw, s.width + 2 * lw, lw});
    blocks_.push_back({s.left - lw, s.top + s.height, s.width + 2 * lw, lw});
    blocks_.push_back({s.left - lw, s.top, lw, s.height});
    blocks_.push_back({s.left + s.width, s.top, lw, s.height});
  };
  // A class legend: each swatch in its colour within an outline, its label right of it.
  for (std::size_t i = 0; i < swatches_.size(); ++i) {
    const Swatch& s = swatches_[i];
    if (content_.classes[i].summary) {  // text alone, under the labels
      text(s.left + s.width + lw + Round(0.5 * font_),
           std::round(s.top + s.height / 2.0 + text_middle), content_.classes[i].label);
      continue;
    }
    swatch(s, content_.classes[i].color);
    text(s.left + s.width + lw + Round(0.5 * font_),
         std::round(s.top + s.height / 2.0 + text_middle), content_.classes[i].label);
  }
  if (no_data_swatch_) {
    const Swatch& s = *no_data_swatch_;
    swatch(s, *content_.no_data);
    text(label_left_, std::round(s.top + s.height / 2.0 + text_middle), kNoDataLabel);
  }
  const bool bar = content_.classes.empty();
  const int left = bar_left_;
  const int right = bar_left_ + bar_width_;
  // The outline just outside the bar's coloured pixels.
  if (bar) {
    blocks_.push_back({left - lw, bar_top_ - lw, bar_width_ + 2 * lw, lw});
    blocks_.push_back({left - lw, bar_bottom_, bar_width_ + 2 * lw, lw});
    blocks_.push_back({left - lw, bar_top_, lw, bar_bottom_ - bar_top_});
    blocks_.push_back({right, bar_top_, lw, bar_bottom_ - bar_top_});
  }
  // Triangles where the grid holds values beyond the range, in the colour those take; they stop
  // short of the outline, which is drawn over them.
  const double middle = (left + right) / 2.0;
  const auto triangle = [&](double base, double apex, ColorValue fill) {
    const int top = static_cast<int>(std::floor(std::min(base, apex))) - lw;
    const int bottom = static_cast<int>(std::ceil(std::max(base, apex))) + lw;
    stamp(left - 2 * lw, top, bar_width_ + 4 * lw, bottom - top, [&](Painter& painter) {
      const double shape[] = {left - lw / 2.0, base, right + lw / 2.0, base, middle, apex};
      painter.Polygon(shape, 3, lw, Opaque(kBlack), Opaque(fill));
    });
  };
  if (content_.above) {
    triangle(bar_top_ - lw / 2.0, bar_top_ - lw - triangle_, content_.above_color);
  }
  if (content_.below) {
    triangle(bar_bottom_ + lw / 2.0, bar_bottom_ + lw + triangle_, content_.below_color);
  }
  // Ticks right of the bar, each labelled unless its label would overlap the one below it.
  double free_above = HUGE_VAL;  // the top of the last label drawn
  for (std::size_t i = 0; i < ticks_.size(); ++i) {
    const int tick_row =
        std::clamp(static_cast<int>(std::floor(ValueRow(ticks_[i]))) - (lw - 1) / 2, bar_top_,
                   bar_bottom_ - lw);
    blocks_.push_back({right + lw, tick_row, tick_length_, lw});
    const double centre = tick_row + lw / 2.0;
    if (centre + font.height() / 2.0 > free_above) continue;
    free_above = centre - font.height() / 2.0 - 0.2 * font_;
    text(label_left_, std::round(centre + text_middle), labels_[i]);
  }
  // The title and the units above.
  int baseline = pad_ + font.ascent();
  for (const std::string& line : title_lines_) {
    text(pad_, baseline, line);
    baseline += line_height_;
  }
  if (!content_.units.empty()) text(pad_, baseline, content_.units);
}

int BarFontPixels(int map_height) { return FontFor(map_height); }

ColorBar GridColorBar(const RenderedGrid& grid) {
  const ColorTable& table = *grid.table;
  ColorBarContent content;
  // The table's values are the grid's in its steps; the bar shows the grid's.
  const ValueScale& scale = table.scale();
  content.min = scale.Value(table.range_min());
  content.max = scale.Value(table.range_max());
  content.stretch = grid.settings.stretch;
  content.title = grid.title;
  content.units = grid.units;
  // Values past the range take the first or the last entry; the top value itself is in it.
  // Under the log stretch a value at or below zero lies below any range.
  content.below = grid.own.min <= grid.own.max && grid.own.min < table.range_min();
  content.above = grid.own.min <= grid.own.max && grid.own.max > table.range_max();
  content.below_color = table.Entry(0);
  content.above_color = table.Entry(table.count() - 1);
  content.least_width = grid.settings.least_margin_width;
  content.least_height = grid.settings.least_picture_height;
  content.scale = grid.scale;
  if (grid.holds_no_data && GetAValue(grid.settings.no_data) != 0) {
    content.no_data = grid.settings.no_data;
  }
  content.classes =
      ColorFileClasses(grid.settings.ramp, content.min, content.max,
                       std::size_t(ColorBar::MostClasses(
                           grid.map_height, ColorBar::HeadingLines(content.title, content.units))));
  if (!content.classes.empty()) {
    content.below = content.above = false;
    // No data a class of its own, unless the colour file gave it one.
    const ColorFile& file = *std::get<ColorFileRamp>(grid.settings.ramp).file;
    if (content.no_data && !(file.no_data() && !file.no_data_label().empty())) {
      content.classes.push_back({*content.no_data, ColorBar::kNoDataLabel});
    }
    content.no_data.reset();
    return ColorBar(content, grid.map_pixel_height(), [](double) { return kWhite; });
  }
  const std::int32_t count = table.count();
  const std::int64_t min = table.range_min();
  const auto entry_of = [&](double v) {
    const double steps = std::floor(v * scale.factor() + 1e-6) - static_cast<double>(scale.origin);
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(steps) - min, 0, count - 1);
  };
  if (count <= ColorTable::kWholeTable) {
    return ColorBar(content, grid.map_pixel_height(),
                    [&](double v) { return table.Entry(static_cast<std::int32_t>(entry_of(v))); });
  }
  // A table too long to hold whole: the ramp gives the colour of each entry the bar shows.
  const RampColors colors(grid.settings.ramp, content.min, content.max);
  const bool covers_top = RampCoversTop(grid.settings.ramp);
  return ColorBar(content, grid.map_pixel_height(), [&](double v) {
    const std::int64_t i = entry_of(v);
    return colors.At(covers_top ? double(i) / std::max(count - 1, 1) : double(i + 1) / count);
  });
}
}  // namespace tavrel
