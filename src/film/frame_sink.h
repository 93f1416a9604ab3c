#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/painter.h"
#include "film/apng_writer.h"
#include "outputs/output_sink.h"

namespace tavrel {

// The most pixels a film's frame is held with in memory, whole: 32 Mi, 128 MiB at 4 bytes a
// pixel. A larger picture's frame is read back from its PNG a band of rows at a time as it is
// encoded (film/film_encoders.h). The seam sets another bound for tests (0: this one again).
inline constexpr std::size_t kMostHeldFramePixels = std::size_t{32} << 20;
std::size_t MostHeldFramePixels();
void SetMostHeldFramePixelsForTesting(std::size_t pixels);

// A film's frame: a picture's pixels as its PNG holds them, red, green, blue and, with an alpha
// channel, alpha, each row on a 4-byte stride, in memory of its own that goes back to the kernel
// when the frame is let go (not to the heap of the thread that lets it go, which would keep it).
// Empty when it has no pixels. Move-only; one thread at a time.
class FrameImage {
 public:
  FrameImage() = default;
  // A frame of `width` x `height` whose pixels are not set yet; empty when the memory cannot be
  // had or the size is not positive.
  FrameImage(int width, int height, bool alpha);
  ~FrameImage();
  FrameImage(FrameImage&& other) noexcept;
  FrameImage& operator=(FrameImage&& other) noexcept;
  FrameImage(const FrameImage&) = delete;
  FrameImage& operator=(const FrameImage&) = delete;

  bool empty() const { return data_ == nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool alpha() const { return alpha_; }
  int channels() const { return alpha_ ? 4 : 3; }
  std::size_t stride() const { return stride_; }
  // Row y's bytes. REQUIRES: 0 <= y < height().
  std::uint8_t* row(int y) { return data_ + static_cast<std::size_t>(y) * stride_; }
  const std::uint8_t* row(int y) const { return data_ + static_cast<std::size_t>(y) * stride_; }
  // The frame as a surface to draw on (draw/painter.h).
  Surface surface();

 private:
  void Release();

  std::uint8_t* data_ = nullptr;
  std::size_t bytes_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool alpha_ = false;
  std::size_t stride_ = 0;
};

// A film's frame gathered from a grid's picture in the grid's one pass, beside its files (an
// extra sink of the grid's outputs), as its PNG holds it, so a frame equals its PNG. The sink
// fills `frame`, which the caller owns, replacing what it held; and, when `data` is given, has
// the PNG's encoder hand its image data there (FrameData), cut above row `cut` (where the
// frame's label ends; 0: whole), once the PNG is written. One thread at a time.
class FrameSink : public ExtraSink {
 public:
  // When the frame cannot be held, or has more than MostHeldFramePixels(), `frame` is left empty
  // and the rows are not kept (the PNG's image data is still asked for).
  FrameSink(FrameImage& frame, int width, int height, bool alpha, FrameData* data = nullptr,
            int cut = 0);

  void AddRows(const Pixel* const* rows, int count) override;
  const ImageDataRequest* wanted_image_data() const override;

 private:
  FrameImage& frame_;
  bool alpha_;
  int next_row_ = 0;
  ImageDataRequest data_;  // no `take`: not wanted
};

}  // namespace tavrel
