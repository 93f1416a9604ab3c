#pragma once

#include <QImage>
#include <cstddef>

#include "render/picture_source.h"

namespace tavrel {

// The most pixels a film's frame is held with in memory, whole: 32 Mi, 128 MiB at 4 bytes a
// pixel. A larger picture's frame is read back from its PNG a band of rows at a time as it is
// encoded (film/film_encoders.h). The seam sets another bound for tests (0: this one again).
inline constexpr std::size_t kMostHeldFramePixels = std::size_t{32} << 20;
std::size_t MostHeldFramePixels();
void SetMostHeldFramePixelsForTesting(std::size_t pixels);

// A film's frame gathered from a grid's picture in the grid's one pass, beside its files: the
// picture's pixels as its PNG holds them (red, green, blue and, when the picture has an alpha
// channel, alpha: QImage::Format_RGB888 or Format_RGBA8888), so a frame equals its PNG.
// The sink fills `frame`, which the caller owns, replacing what it held. One thread at a time.
class FrameSink : public RowSink {
 public:
  // When the frame cannot be held, or has more than MostHeldFramePixels(), `frame` is left null
  // and the rows are not kept.
  FrameSink(QImage& frame, int width, int height, bool alpha);

  void AddRows(const Pixel* const* rows, int count) override;

 private:
  QImage& frame_;
  bool alpha_;
  int next_row_ = 0;
};

}  // namespace tavrel
