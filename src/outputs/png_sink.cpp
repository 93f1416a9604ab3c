#include "outputs/png_sink.h"

#include "platform/errors.h"

namespace tavrel {

PngSink::PngSink(const std::string& path, int width, int height, bool alpha, PngCompression mode,
                 bool streamed, KeptImageData* image_data, int cut)
    : encoder_(path, PngCreate::kNew, width, height, kSoftwareText, alpha, mode, streamed),
      width_(width),
      alpha_(alpha) {
  if (image_data) encoder_.KeepImageData(image_data, cut);
}

void PngSink::AddRows(const Pixel* const* rows, int count) {
  encoder_.WritePixelRows(rows, count, width_, alpha_);
}

void PngSink::Finish() {
  const PngWriteResult result = encoder_.Finish();
  if (!result.written) throw IoError::FromErrno(result.error);
}

}  // namespace tavrel
