#include "outputs/png_sink.h"

#include "platform/errors.h"

namespace tavrel {

PngSink::PngSink(const std::string& path, int width, int height, bool alpha, PngCompression mode,
                 bool streamed, std::uint32_t pixels_per_metre)
    : encoder_(path, PngCreate::kNew, width, height, kSoftwareText, alpha, mode, streamed,
               pixels_per_metre),
      width_(width),
      alpha_(alpha) {}

void PngSink::AddRows(const Pixel* const* rows, int count) {
  encoder_.WritePixelRows(rows, count, width_, alpha_);
}

bool PngSink::KeepImageDataFor(const ImageDataRequest& request) {
  encoder_.KeepImageData(request);
  return true;
}

void PngSink::Finish() {
  const PngWriteResult result = encoder_.Finish();
  if (!result.written) throw IoError::FromErrno(result.error);
}

}  // namespace tavrel
