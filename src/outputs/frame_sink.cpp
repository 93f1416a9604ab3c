#include "outputs/frame_sink.h"

#include <QImageReader>
#include <algorithm>
#include <memory>

#include "platform/large_buffer.h"

namespace tavrel {

namespace {

struct MappedBlock {
  std::size_t bytes;
  void* data;
};

void ReleaseBlock(void* info) {
  auto* block = static_cast<MappedBlock*>(info);
  ReleaseMapped(block->data, block->bytes);
  delete block;
}

}  // namespace

FrameSink::FrameSink(QImage& frame, int width, int height, bool alpha)
    : frame_(frame), alpha_(alpha) {
  // A picture larger than a PNG read back for a film may be, or too large to hold, leaves the
  // frame null: the grid's files are still written.
  frame_ = QImage();
  const qint64 limit = qint64{QImageReader::allocationLimit()} << 20;
  if (limit > 0 && qint64{width} * height * 4 > limit) return;
  // The film's thread lets the frame go: its memory goes back to the kernel then, not to the
  // heap of this job, which would hold it while the job waits to hand its next frame over.
  const qsizetype row_bytes = (qsizetype{width} * (alpha ? 4 : 3) + 3) / 4 * 4;
  const std::size_t bytes = std::size_t(row_bytes) * std::size_t(std::max(height, 0));
  auto block = std::make_unique<MappedBlock>(MappedBlock{bytes, AllocateMapped(bytes)});
  if (!block->data) return;
  frame_ =
      QImage(static_cast<uchar*>(block->data), width, height, row_bytes,
             alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888, ReleaseBlock, block.get());
  // A null image never calls ReleaseBlock: the block is let go here then.
  if (frame_.isNull()) {
    ReleaseMapped(block->data, block->bytes);
  } else {
    block.release();  // the image's now
  }
}

void FrameSink::AddRows(const Pixel* const* rows, int count) {
  for (int y = 0; y < count && next_row_ < frame_.height(); ++y, ++next_row_) {
    PixelRowToBytes(rows[y], frame_.width(), alpha_, frame_.scanLine(next_row_));
  }
}

}  // namespace tavrel
