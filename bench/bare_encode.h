#pragma once

#include <string>
#include <vector>

#include "draw/bitmap.h"

namespace tavrel::bench {

// Top-down RGB rows of `bitmap`, as a plain encoder takes them.
std::vector<unsigned char> RgbRows(const Bitmap& bitmap);

// The baseline: libpng, linked directly, encodes `rgb` rows to `path` with its defaults.
bool BareEncode(const std::string& path, const std::vector<unsigned char>& rgb, int width,
                int height);

}  // namespace tavrel::bench
