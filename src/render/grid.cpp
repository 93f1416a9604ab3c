#include "render/grid.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

std::int32_t DecodeInt16(const std::byte* at, ByteOrder order) {
  const auto low = std::to_integer<std::uint16_t>(at[order == ByteOrder::kLittleEndian ? 0 : 1]);
  const auto high = std::to_integer<std::uint16_t>(at[order == ByteOrder::kLittleEndian ? 1 : 0]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
}

// The memory of the last grid let go on this thread, for the next one.
struct SpareBuffer {
  std::unique_ptr<std::byte[]> bytes;
  std::size_t capacity = 0;
};
thread_local SpareBuffer t_spare;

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
    // In blocks through an aligned copy, which the compiler widens many samples at a time.
    constexpr int kBlock = 512;
    std::int16_t block[kBlock];
    for (int x = 0; x < present; x += kBlock) {
      const int n = std::min(kBlock, present - x);
      std::memcpy(block, at + std::size_t(x) * 2, std::size_t(n) * 2);
      for (int i = 0; i < n; ++i) out[x + i] = block[i];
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
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(file.size(), std::uint64_t{format.file_bytes()}));
  GridData grid(format, nullptr, 0);
  if (t_spare.capacity >= want) {
    grid.bytes_ = std::move(t_spare.bytes);
    grid.capacity_ = std::exchange(t_spare.capacity, 0);
  } else {
    grid.bytes_.reset(new (std::nothrow) std::byte[want]);
    if (!grid.bytes_) throw OutOfMemoryError();
    grid.capacity_ = want;
  }
  grid.size_ = file.ReadPrefix(grid.bytes_.get(), format.file_bytes());
  return grid;
}

GridData::~GridData() {
  if (bytes_ && capacity_ > t_spare.capacity) {
    t_spare.bytes = std::move(bytes_);
    t_spare.capacity = capacity_;
  }
}

}  // namespace tavrel
