#include "outputs/png_sink.h"

#include "platform/errors.h"

namespace tavrel {

PngSink::PngSink(const std::string& path, int width, int height, bool alpha, PngCompression mode,
                 bool streamed, std::vector<std::uint8_t>* image_data)
    : encoder_(path, PngCreate::kNew, width, height, kSoftwareText, alpha, mode, streamed),
      width_(width),
      alpha_(alpha) {
  if (image_data) encoder_.KeepImageData(image_data);
}

void PngSink::AddRows(const Pixel* const* rows, int count) {
  const std::size_t row_bytes = std::size_t(width_) * (alpha_ ? 4 : 3);
  if (bytes_.size() < row_bytes * std::size_t(count)) bytes_.resize(row_bytes * std::size_t(count));
  rows_.resize(std::size_t(count));
  for (int y = 0; y < count; ++y) {
    std::uint8_t* out = bytes_.data() + std::size_t(y) * row_bytes;
    PixelRowToBytes(rows[y], width_, alpha_, out);
    rows_[std::size_t(y)] = out;
  }
  encoder_.WriteRows(rows_.data(), count);
}

void PngSink::Finish() {
  const PngWriteResult result = encoder_.Finish();
  if (!result.written) throw IoError::FromErrno(result.error);
}

}  // namespace tavrel
