#include "outputs/frame_sink.h"

#include <algorithm>
#include <atomic>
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

std::atomic<std::size_t> g_most_held_pixels{0};

}  // namespace

std::size_t MostHeldFramePixels() {
  const std::size_t set = g_most_held_pixels.load(std::memory_order_relaxed);
  return set == 0 ? kMostHeldFramePixels : set;
}

void SetMostHeldFramePixelsForTesting(std::size_t pixels) {
  g_most_held_pixels.store(pixels, std::memory_order_relaxed);
}

FrameSink::FrameSink(QImage& frame, int width, int height, bool alpha)
    : frame_(frame), alpha_(alpha) {
  // A picture too large to hold leaves the frame null: the grid's files are still written, and
  // the film reads the frame from its PNG.
  frame_ = QImage();
  if (width <= 0 || height <= 0 ||
      std::size_t(width) * std::size_t(height) > MostHeldFramePixels()) {
    return;
  }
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
