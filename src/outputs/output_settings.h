#pragma once

#include <functional>

#include "png/deflate_png.h"

class QImage;

namespace tavrel {

// How a grid's files are written, apart from what is painted in them (RenderSettings): the
// PNG encoder, the thumbnail and the legend's own file. The same for every grid of a run; only the
// outputs read it.
struct OutputSettings {
  PngCompression compression = PngCompression::kDefault;
  int thumbnail = 0;         // the thumbnail's longer side; 0: none
  bool legend_file = false;  // the colour bar alone beside the PNG, whatever the PNG's legend
  // When given: the picture is also gathered here in the grid's one pass, as its PNG holds it
  // (FrameSink), for a film; not a file. The caller owns it; one grid's settings each.
  QImage* frame = nullptr;
  // When given with `frame`: the PNG's image data is also kept here when the PNG holds it as an
  // animated PNG's frame of the same pixels would (PngEncoder::KeepImageData); else left empty.
  KeptImageData* frame_data = nullptr;
  // When given with `frame_data`: how many rows at the top of a picture of this size the frame's
  // label covers (0: none). The kept data is then cut below them (KeptImageData), so that the
  // labelled frame deflates those rows alone.
  std::function<int(int width, int height)> frame_label_rows = nullptr;
};

}  // namespace tavrel
