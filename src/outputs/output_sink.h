#pragma once

#include <functional>
#include <memory>

#include "png/deflate_png.h"
#include "render/picture_source.h"

namespace tavrel {

// An output made from the picture's rows: fed in the grid's one pass with every other such
// output, then finished.
class OutputSink : public RowSink {
 public:
  // Ends the file once every row was added. Throws IoError when it could not be written.
  virtual void Finish() = 0;
  // Hands the image data this output's encoder makes to `request` as well (an extra sink's,
  // ExtraSink::wanted_image_data), when the output can; false when it cannot. Before the rows.
  virtual bool KeepImageDataFor(const ImageDataRequest&) { return false; }
};

// A sink fed the picture's rows in the grid's one pass with its outputs, for something made of
// the grid that is not one of its files (a film's frame). Made for each grid by whoever asks for
// it (OutputSettings::extra_sinks), and let go once the grid's outputs are written or failed.
class ExtraSink : public RowSink {
 public:
  // The image data the sink takes from the first output that hands it over (the PNG, when its
  // encoder keeps it: PngEncoder::KeepImageData) in place of making it of the same rows again;
  // null: none. Asked once, before the rows.
  virtual const ImageDataRequest* wanted_image_data() const { return nullptr; }
};

// Makes an extra sink for a picture of `width` x `height` pixels, with an alpha channel or not.
using ExtraSinkMaker = std::function<std::unique_ptr<ExtraSink>(int width, int height, bool alpha)>;

}  // namespace tavrel
