#include "render/picture_source.h"

#include <algorithm>
#include <vector>

namespace tavrel {

void WholePicture::Pass(std::span<RowSink* const> sinks) {
  // Blocks of rows, so that a sink converting rows needs no more than a block's room.
  constexpr int kBlockRows = 16;
  std::vector<const Pixel*> rows(kBlockRows);
  for (int first = 0; first < image_->height(); first += kBlockRows) {
    const int count = std::min(kBlockRows, image_->height() - first);
    for (int y = 0; y < count; ++y) rows[std::size_t(y)] = image_->ScanLine(first + y);
    for (RowSink* sink : sinks) sink->AddRows(rows.data(), count);
  }
}

}  // namespace tavrel
