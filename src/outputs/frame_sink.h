#pragma once

#include <QImage>

#include "render/picture_source.h"

namespace tavrel {

// A film's frame gathered from a grid's picture in the grid's one pass, beside its files: the
// picture's pixels as its PNG holds them (red, green, blue and, when the picture has an alpha
// channel, alpha: QImage::Format_RGB888 or Format_RGBA8888), so a frame equals its PNG.
// The sink fills `frame`, which the caller owns, replacing what it held. One thread at a time.
class FrameSink : public RowSink {
 public:
  // When the frame cannot be held, or is larger than QImageReader's allocation limit lets a
  // PNG be read back (4 bytes a pixel), `frame` is left null and the rows are not kept.
  FrameSink(QImage& frame, int width, int height, bool alpha);

  void AddRows(const Pixel* const* rows, int count) override;

 private:
  QImage& frame_;
  bool alpha_;
  int next_row_ = 0;
};

}  // namespace tavrel
