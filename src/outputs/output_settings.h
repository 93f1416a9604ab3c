#pragma once

#include <functional>
#include <memory>

#include "png/deflate_png.h"

namespace tavrel {

class RowSink;  // render/picture_source.h

// How a grid's files are written, apart from what is painted in them (RenderSettings): the
// PNG encoder, the thumbnail and the legend's own file. The same for every grid of a run; only the
// outputs read it.
struct OutputSettings {
  PngCompression compression = PngCompression::kDefault;
  int thumbnail = 0;         // the thumbnail's longer side; 0: none
  bool legend_file = false;  // the colour bar alone beside the PNG, whatever the PNG's legend
  // When given: the sink the picture is also fed to in the grid's one pass, for a film's frame
  // (a FrameSink, which gathers it as its PNG holds it); not a file. Asked with the picture's
  // size and whether it has an alpha channel; one grid's settings each.
  std::function<std::unique_ptr<RowSink>(int width, int height, bool alpha)> frame = nullptr;
  // When given with `frame`: the PNG's image data is also kept here when the PNG holds it as an
  // animated PNG's frame of the same pixels would (PngEncoder::KeepImageData); else left empty.
  KeptImageData* frame_data = nullptr;
  // When given with `frame_data`: how many rows at the top of a picture of this size the frame's
  // label covers (0: none). The kept data is then cut below them (KeptImageData), so that the
  // labelled frame deflates those rows alone.
  std::function<int(int width, int height)> frame_label_rows = nullptr;
};

}  // namespace tavrel
