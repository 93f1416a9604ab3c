#include "render/grid.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace tavrel {

namespace {

std::int32_t DecodeInt16(const std::byte* at, ByteOrder order) {
  const auto low = std::to_integer<std::uint16_t>(at[order == ByteOrder::kLittleEndian ? 0 : 1]);
  const auto high = std::to_integer<std::uint16_t>(at[order == ByteOrder::kLittleEndian ? 1 : 0]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
}

}  // namespace

GridView::GridView(const GridFormat& format, const std::byte* bytes, std::size_t byte_count)
    : format_(format),
      bytes_(bytes),
      samples_(std::min(byte_count / format.sample_bytes(), format.sample_count())) {}

std::int32_t GridView::Sample(std::size_t k) const {
  return DecodeInt16(bytes_ + k * format_.sample_bytes(), format_.byte_order);
}

int GridView::DecodeRow(int y, std::int32_t* out) const {
  const std::size_t first = std::size_t(y) * std::size_t(format_.width);
  if (first >= samples_) return 0;
  const int present = static_cast<int>(std::min<std::size_t>(format_.width, samples_ - first));
  const std::byte* at = bytes_ + first * format_.sample_bytes();
  if (format_.byte_order == ByteOrder::kLittleEndian &&
      std::endian::native == std::endian::little) {
    for (int x = 0; x < present; ++x, at += 2) {
      std::int16_t s;
      std::memcpy(&s, at, 2);
      out[x] = s;
    }
  } else {
    for (int x = 0; x < present; ++x, at += 2) out[x] = DecodeInt16(at, format_.byte_order);
  }
  return present;
}

std::optional<ValueRange> GridView::OwnRange() const {
  std::optional<ValueRange> range;
  std::vector<std::int32_t> row(static_cast<std::size_t>(format_.width));
  for (int y = 0; y < format_.height; ++y) {
    const int present = DecodeRow(y, row.data());
    for (int x = 0; x < present; ++x) {
      const std::int32_t s = row[static_cast<std::size_t>(x)];
      if (IsNoData(s)) continue;
      if (!range) {
        range = ValueRange{s, s};
      } else {
        range->min = std::min(range->min, s);
        range->max = std::max(range->max, s);
      }
    }
    if (present < format_.width) break;
  }
  return range;
}

GridData GridData::Read(const LockedFile& file, const GridFormat& format) {
  std::size_t size = 0;
  std::unique_ptr<std::byte[]> bytes = file.ReadPrefix(format.file_bytes(), size);
  return GridData(format, std::move(bytes), size);
}

}  // namespace tavrel
