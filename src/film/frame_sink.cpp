#include "film/frame_sink.h"

#include <atomic>
#include <utility>

#include "platform/large_buffer.h"

namespace tavrel {

namespace {

std::atomic<std::size_t> g_most_held_pixels{0};

}  // namespace

std::size_t MostHeldFramePixels() {
  const std::size_t set = g_most_held_pixels.load(std::memory_order_relaxed);
  return set == 0 ? kMostHeldFramePixels : set;
}

void SetMostHeldFramePixelsForTesting(std::size_t pixels) {
  g_most_held_pixels.store(pixels, std::memory_order_relaxed);
}

FrameImage::FrameImage(int width, int height, bool alpha) {
  if (width <= 0 || height <= 0) return;
  const std::size_t stride = (std::size_t(width) * (alpha ? 4 : 3) + 3) / 4 * 4;
  if (stride > SIZE_MAX / std::size_t(height)) return;
  const std::size_t bytes = stride * std::size_t(height);
  // The film's thread lets a frame go: its memory goes back to the kernel then, not to the heap
  // of the job that made it, which would hold it while the job waits to hand its next frame over.
  data_ = static_cast<std::uint8_t*>(AllocateMapped(bytes));
  if (!data_) return;
  bytes_ = bytes;
  width_ = width;
  height_ = height;
  alpha_ = alpha;
  stride_ = stride;
}

FrameImage::~FrameImage() { Release(); }

FrameImage::FrameImage(FrameImage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      alpha_(std::exchange(other.alpha_, false)),
      stride_(std::exchange(other.stride_, 0)) {}

FrameImage& FrameImage::operator=(FrameImage&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    alpha_ = std::exchange(other.alpha_, false);
    stride_ = std::exchange(other.stride_, 0);
  }
  return *this;
}

void FrameImage::Release() {
  if (data_) ReleaseMapped(data_, bytes_);
  data_ = nullptr;
  bytes_ = 0;
  width_ = height_ = 0;
  stride_ = 0;
}

Surface FrameImage::surface() {
  return {data_, width_, height_, static_cast<std::ptrdiff_t>(stride_),
          alpha_ ? SurfaceFormat::kRgba : SurfaceFormat::kRgb};
}

FrameSink::FrameSink(FrameImage& frame, int width, int height, bool alpha, FrameData* data, int cut)
    : frame_(frame), alpha_(alpha) {
  if (data) {
    *data = {};
    data_.cut = cut;
    data_.take = [data](std::vector<std::uint8_t> stream, int cut_at, const StreamTail& tail) {
      *data = {std::move(stream), cut_at, tail};
    };
  }
  // A picture too large to hold leaves the frame empty: the grid's files are still written, and
  // the film reads the frame from its PNG.
  frame_ = FrameImage();
  if (width <= 0 || height <= 0 ||
      std::size_t(width) * std::size_t(height) > MostHeldFramePixels()) {
    return;
  }
  frame_ = FrameImage(width, height, alpha);
}

const ImageDataRequest* FrameSink::wanted_image_data() const {
  return data_.take ? &data_ : nullptr;
}

void FrameSink::AddRows(const Pixel* const* rows, int count) {
  for (int y = 0; y < count && next_row_ < frame_.height(); ++y, ++next_row_) {
    PixelRowToBytes(rows[y], frame_.width(), alpha_, frame_.row(next_row_));
  }
}

}  // namespace tavrel
