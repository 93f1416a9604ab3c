#include "outputs/frame_sink.h"

#include <QImageReader>

namespace tavrel {

FrameSink::FrameSink(QImage& frame, int width, int height, bool alpha)
    : frame_(frame), alpha_(alpha) {
  // A picture larger than a PNG read back for a film may be, or too large to hold, leaves the
  // frame null: the grid's files are still written.
  frame_ = QImage();
  const qint64 limit = qint64{QImageReader::allocationLimit()} << 20;
  if (limit > 0 && qint64{width} * height * 4 > limit) return;
  frame_ = QImage(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
}

void FrameSink::AddRows(const Pixel* const* rows, int count) {
  for (int y = 0; y < count && next_row_ < frame_.height(); ++y, ++next_row_) {
    PixelRowToBytes(rows[y], frame_.width(), alpha_, frame_.scanLine(next_row_));
  }
}

}  // namespace tavrel
