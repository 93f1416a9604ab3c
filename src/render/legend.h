#pragma once

#include <cstdint>
#include <string>

#include "draw/bitmap.h"
#include "render/color_table.h"
#include "render/render_settings.h"

namespace tavrel {

// Draws the legend into the lower left corner of `image`: a white frame that grows upward with
// the table, the texts "Local min:" and "Local max:" with the grid's own extremes, a rule, and
// a colour bar of one row per two values with labels for the first, middle and last values.
// A `title`, when given, is one line of text just above the frame.
// Parts outside the image are clipped. Draws nothing for a range of max <= min.
// A text beyond the legend's own face is drawn through Qt's drawing module (draw/painter.h):
// ConvertError when the module cannot be loaded.
void DrawLegend(Bitmap& image, const ColorTable& table, std::int32_t local_min,
                std::int32_t local_max, const std::string& title = {});

// The same for a map of `picture_height` rows of which `image` holds the picture's rows from
// `top_row` down: the legend's pixels in those rows, exactly as in the whole picture. With a
// `scale`, the map's cells are scale x scale pixels from the picture's row `map_top` down, and
// the legend is drawn `scale` times as large (Canvas::SetPlacement).
void DrawLegend(Bitmap& image, const ColorTable& table, std::int32_t local_min,
                std::int32_t local_max, int picture_height, int top_row,
                const std::string& title = {}, int scale = 1, int map_top = 0);

// The first row of a picture of `picture_height` rows that the legend of a table of the range
// min..max, `count` = max - min, can touch (the title's or the frame's top, or 0).
int LegendTopRow(int picture_height, std::int32_t count, bool titled = false);

// The columns the legend can touch, from column 0, when it has no title.
inline constexpr int kLegendColumns = 256;

// The columns of a picture `picture_width` wide that the legend with `title` can touch, from
// column 0: kLegendColumns, or as far as the title's text reaches, and no more than the
// picture's. Throws as DrawLegend (the title's text is measured).
// At a `scale`, the columns the legend drawn that many times as large touches.
int LegendColumns(int picture_width, const std::string& title, int scale = 1);

// Whether a picture painted with `settings` draws text or smoothed shapes that Qt's drawing
// module draws (draw/painter.h), beyond what the legend's own face draws: a colour bar, or a
// classic legend whose title (`settings.title`, `units` standing for its "{units}") has other
// characters, or any classic legend where the face's file cannot be read.
bool DrawsBeyondLegendFace(const RenderSettings& settings, const std::string& units);

}  // namespace tavrel
