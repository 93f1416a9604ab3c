#include "outputs/frame_sink.h"

#include <new>

namespace tavrel {

FrameSink::FrameSink(QImage& frame, int width, int height, bool alpha)
    : frame_(frame), alpha_(alpha) {
  frame_ = QImage(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (frame_.isNull()) throw std::bad_alloc();
}

void FrameSink::AddRows(const Pixel* const* rows, int count) {
  for (int y = 0; y < count && next_row_ < frame_.height(); ++y, ++next_row_) {
    PixelRowToBytes(rows[y], frame_.width(), alpha_, frame_.scanLine(next_row_));
  }
}

}  // namespace tavrel
