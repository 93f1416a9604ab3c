#pragma once

#include <cstdint>

#include "platform/bitmap.h"
#include "render/color_lookup.h"

namespace tavrel {

// Draws the legend into the lower left corner of `image`: a white frame that grows upward with
// the table, the texts "Local min:" and "Local max:" with the grid's own extremes, a rule, and
// a colour bar of one row per two values with labels for the first, middle and last values.
// Parts outside the image are clipped. Draws nothing for count <= 0.
// REQUIRES: a QGuiApplication exists (the texts need fonts).
void DrawLegend(Bitmap& image, std::int32_t range_min, const ColorValue* table, std::int32_t count,
                std::int32_t local_min, std::int32_t local_max);
// The same from the entries a lookup keeps (built for an image of this height).
void DrawLegend(Bitmap& image, const ColorLookup& table, std::int32_t local_min,
                std::int32_t local_max);

}  // namespace tavrel
