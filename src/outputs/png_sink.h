#pragma once

#include <string>

#include "outputs/output_sink.h"
#include "png/deflate_png.h"

namespace tavrel {

// The "Software" text stored in every PNG the outputs write.
inline constexpr const char* kSoftwareText = "https://tavrel.example.org/";

// A picture's rows to a new PNG file `path` (created exclusively), encoded in `mode`: the one
// place where pixels become a PNG's bytes (red, green, blue and, with `alpha`, each pixel's
// alpha). `streamed`: the rows come from a picture too large to hold whole, so the encoder
// deflates them as they come. Its image data is handed over as PngEncoder::KeepImageData says
// (KeepImageDataFor). `pixels_per_metre`: a pHYs chunk of that size; 0: none.
// REQUIRES: the PNG library is bound. One thread at a time.
class PngSink : public OutputSink {
 public:
  PngSink(const std::string& path, int width, int height, bool alpha, PngCompression mode,
          bool streamed = false, std::uint32_t pixels_per_metre = 0);

  void AddRows(const Pixel* const* rows, int count) override;
  // Ends the file. Throws IoError when any step of the writing failed (its system code, or 0
  // when the failure was not the file system's).
  void Finish() override;
  bool KeepImageDataFor(const ImageDataRequest& request) override;

 private:
  PngEncoder encoder_;
  int width_;
  bool alpha_;
};

}  // namespace tavrel
