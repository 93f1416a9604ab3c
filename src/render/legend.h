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

}  // namespace tavrel
