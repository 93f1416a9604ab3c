#pragma once

#include <cstdint>

#include "platform/bitmap.h"
#include "render/color_table.h"

namespace tavrel {

// Draws the legend into the lower left corner of `image`: a white frame that grows upward with
// the table, the texts "Local min:" and "Local max:" with the grid's own extremes, a rule, and
// a colour bar of one row per two values with labels for the first, middle and last values.
// Parts outside the image are clipped. Draws nothing for count <= 0.
// REQUIRES: a QGuiApplication exists (the texts need fonts).
void DrawLegend(Bitmap& image, const ColorTable& table, std::int32_t local_min,
                std::int32_t local_max);

// The same for a picture of `picture_height` rows of which `image` holds the rows from
// `top_row` down: the legend's pixels in those rows, exactly as in the whole picture.
void DrawLegend(Bitmap& image, const ColorTable& table, std::int32_t local_min,
                std::int32_t local_max, int picture_height, int top_row);

// The first row of a picture of `picture_height` rows that the legend of a table of `count`
// entries can touch (the frame's top, or 0).
int LegendTopRow(int picture_height, std::int32_t count);

// The columns the legend can touch, from column 0.
inline constexpr int kLegendColumns = 256;

}  // namespace tavrel
