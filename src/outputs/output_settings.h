#pragma once

#include "png/deflate_png.h"

namespace tavrel {

// How a grid's files are written, apart from what is painted in them (RenderSettings): the
// PNG encoder, the thumbnail and the legend's own file. The same for every grid of a run; only the
// outputs read it.
struct OutputSettings {
  PngCompression compression = PngCompression::kDefault;
  int thumbnail = 0;         // the thumbnail's longer side; 0: none
  bool legend_file = false;  // the colour bar alone beside the PNG, whatever the PNG's legend
};

}  // namespace tavrel
