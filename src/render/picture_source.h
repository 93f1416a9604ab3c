#pragma once

#include <memory>
#include <span>

#include "draw/bitmap.h"

namespace tavrel {

// Takes a picture's rows as its source hands them over, top row first. Outputs made from a
// picture's pixels (encoders, the thumbnail, frames) are sinks, so that every one of them is
// fed by the same single pass over the picture.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // The picture's next `count` rows, each of the picture's width in pixels. The rows are only
  // valid during the call.
  virtual void AddRows(const Pixel* const* rows, int count) = 0;
};

// A painted grid's picture as a source of rows: the whole image held in memory, or bands
// painted as the grid is read (grids too large to hold whole). Whole and banded grids differ
// only in their source. One thread at a time.
class PictureSource {
 public:
  virtual ~PictureSource() = default;

  // Whether the rows come from a grid painted a band at a time, so that an encoder must take
  // them as they come rather than hold the whole image.
  virtual bool banded() const = 0;

  // The whole painted image, for a source that holds one; nullptr for a banded source.
  virtual Bitmap* image() { return nullptr; }

  // Hands every row of the picture, top row first, to each of `sinks` in turn, in one pass.
  // A banded source reads and paints the grid again on each call. Throws what reading and
  // painting the grid throws (IoError, StopRequested, ...); sinks then have part of the rows.
  virtual void Pass(std::span<RowSink* const> sinks) = 0;
};

// The source of a picture painted whole into `image`.
class WholePicture : public PictureSource {
 public:
  explicit WholePicture(std::unique_ptr<Bitmap> image) : image_(std::move(image)) {}

  bool banded() const override { return false; }
  Bitmap* image() override { return image_.get(); }
  // Ends the image's drawing, then hands its rows over in blocks.
  void Pass(std::span<RowSink* const> sinks) override;

 private:
  std::unique_ptr<Bitmap> image_;
};

}  // namespace tavrel
