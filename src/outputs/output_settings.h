#pragma once

#include <cstdint>
#include <vector>

#include "outputs/output_sink.h"
#include "png/deflate_png.h"

namespace tavrel {

// How a grid's files are written, apart from what is painted in them (RenderSettings): the
// PNG encoder, the thumbnail and the legend's own file, the same for every grid of a run; and
// the sinks that take the grid's picture besides its files. tavrel-batch's options set the
// run's (RunOptions::output) and only the outputs read it: an option for a new output is its
// row in the option table and its field here.
struct OutputSettings {
  PngCompression compression = PngCompression::kDefault;
  int thumbnail = 0;         // the thumbnail's longer side; 0: none
  bool legend_file = false;  // the colour bar alone beside the PNG, whatever the PNG's legend
  // The picture's and the legend file's resolution for print, in dots an inch (a pHYs chunk of
  // PixelsPerMetre(dpi)); 0: none, as before.
  int dpi = 0;
  // Each makes a sink the picture is also fed to in the grid's one pass (ExtraSink): not a file
  // (a film's frame). One grid's settings each.
  std::vector<ExtraSinkMaker> extra_sinks = {};
};

// The pixels a metre of `dpi` dots an inch, as a pHYs chunk holds them: rounded to the nearest.
inline std::uint32_t PixelsPerMetre(int dpi) {
  return dpi <= 0 ? 0 : static_cast<std::uint32_t>(dpi / 0.0254 + 0.5);
}

}  // namespace tavrel
