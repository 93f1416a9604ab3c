#include "render/grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "render/ascii_grid.h"

namespace tavrel {

namespace {

// The raw bits of a sample of `bytes` bytes in `order`.
std::uint32_t RawSample(const std::byte* at, std::size_t bytes, ByteOrder order) {
  std::uint32_t raw = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::size_t from = order == ByteOrder::kLittleEndian ? bytes - 1 - i : i;
    raw = raw << 8 | std::to_integer<std::uint32_t>(at[from]);
  }
  return raw;
}

// A real sample in units of 1 / `scale` (10^decimals): rounded as ever without decimals; with
// them, rounded down, so that a table entry stands for the values from its own up to the next
// one's. A float32 holds a decimal such as 0.007 a little below it; a slack of one float32 step
// keeps it in its own entry.
inline std::int32_t ScaledReal(double value, double scale) {
  if (scale == 1) return RoundedSample(value);
  const double scaled = value * scale;
  // Rounded down by conversion, which is far cheaper than floor where it is a library call.
  const double x =
      std::clamp(scaled + std::abs(scaled) * 1.2e-7, double(kNoSample) + 1, double(INT32_MAX));
  const auto whole = static_cast<std::int32_t>(x);
  return whole - (static_cast<double>(whole) > x ? 1 : 0);
}

// A whole sample times `scale` (10^decimals, at least 1).
std::int32_t ScaledWhole(std::int32_t value, double scale) {
  return scale == 1 ? value : RoundedSample(double(value) * scale);
}

std::int32_t DecodeSample(const std::byte* at, const GridFormat& format, double scale) {
  const std::uint32_t raw = RawSample(at, format.sample_bytes(), format.byte_order);
  switch (format.sample_type) {
    case SampleType::kUInt8:
      if (format.no_data && double(raw) == *format.no_data) return kNoSample;
      return ScaledWhole(static_cast<std::int32_t>(raw), scale);
    case SampleType::kInt16: {
      const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
      if (format.no_data && double(value) == *format.no_data) return kNoSample;
      return ScaledWhole(value, scale);
    }
    case SampleType::kFloat32: {
      const float value = std::bit_cast<float>(raw);
      // The no-data value as the samples hold it: 0.1 or -3.4e38 are not exact in float32.
      if (std::isnan(value) || (format.no_data && value == static_cast<float>(*format.no_data))) {
        return kNoSample;
      }
      return ScaledReal(value, scale);
    }
    case SampleType::kDecoded: {
      std::int32_t value;
      std::memcpy(&value, at, sizeof value);
      return value == kNoSample ? value : ScaledWhole(value, scale);
    }
  }
  return kNoSample;
}

// The memory of the last grid let go on this thread, for the next one.
struct SpareBuffer {
  LargeArray<std::byte> bytes;
  std::size_t capacity = 0;
};
thread_local SpareBuffer t_spare;

}  // namespace

std::int32_t RoundedSample(double value) {
  if (value <= double(kNoSample) + 1) return kNoSample + 1;
  if (value >= double(INT32_MAX)) return INT32_MAX;
  return static_cast<std::int32_t>(RoundHalfEven(value));
}

GridView::GridView(const GridFormat& format, const std::byte* bytes, std::size_t byte_count)
    : format_(format),
      bytes_(bytes),
      samples_(std::min(byte_count / format.sample_bytes(), format.sample_count())) {}

std::int32_t GridView::Sample(std::size_t k) const {
  return DecodeSample(bytes_ + k * format_.sample_bytes(), format_, DecimalScale(format_.decimals));
}

double GridView::Value(std::size_t k) const {
  const std::byte* at = bytes_ + k * format_.sample_bytes();
  const std::uint32_t raw = RawSample(at, format_.sample_bytes(), format_.byte_order);
  switch (format_.sample_type) {
    case SampleType::kUInt8:
      return raw;
    case SampleType::kInt16:
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
    case SampleType::kFloat32:
      return std::bit_cast<float>(raw);
    case SampleType::kDecoded: {
      std::int32_t value;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
  }
  return 0;
}

int GridView::DecodeRow(int y, std::int32_t* out) const {
  const std::size_t first = std::size_t(y) * std::size_t(format_.width);
  if (first >= samples_) return 0;
  const int present = static_cast<int>(std::min<std::size_t>(format_.width, samples_ - first));
  const std::byte* at = bytes_ + first * format_.sample_bytes();
  const double scale = DecimalScale(format_.decimals);
  if (format_.sample_type == SampleType::kInt16 && format_.byte_order == ByteOrder::kLittleEndian &&
      std::endian::native == std::endian::little && format_.decimals == 0) {
    // The standard grid's path: in blocks through an aligned copy, which the compiler widens
    // many samples at a time.
    constexpr int kBlock = 512;
    std::int16_t block[kBlock];
    const bool has_no_data = format_.no_data.has_value();
    const double no_data = format_.no_data.value_or(0);
    for (int x = 0; x < present; x += kBlock) {
      const int n = std::min(kBlock, present - x);
      std::memcpy(block, at + std::size_t(x) * 2, std::size_t(n) * 2);
      for (int i = 0; i < n; ++i) {
        out[x + i] = has_no_data && block[i] == no_data ? kNoSample : block[i];
      }
    }
  } else if (format_.sample_type == SampleType::kFloat32 &&
             format_.byte_order == ByteOrder::kLittleEndian &&
             std::endian::native == std::endian::little) {
    // Real samples in blocks through an aligned copy, as the standard grid's.
    constexpr int kBlock = 512;
    float block[kBlock];
    const bool has_no_data = format_.no_data.has_value();
    const float no_data = static_cast<float>(format_.no_data.value_or(0));
    for (int x = 0; x < present; x += kBlock) {
      const int n = std::min(kBlock, present - x);
      std::memcpy(block, at + std::size_t(x) * 4, std::size_t(n) * 4);
      if (scale == 1) {
        for (int i = 0; i < n; ++i) {
          const float v = block[i];
          out[x + i] =
              std::isnan(v) || (has_no_data && v == no_data) ? kNoSample : RoundedSample(v);
        }
        continue;
      }
      // ScaledReal without branches, so that the compiler can take several samples at once.
      for (int i = 0; i < n; ++i) {
        const float v = block[i];
        const bool missing = (v != v) | (has_no_data & (v == no_data));
        const double scaled = missing ? 0.0 : double(v) * scale;
        const double low = scaled + std::abs(scaled) * 1.2e-7;
        const double clamped = std::min(std::max(low, double(kNoSample) + 1), double(INT32_MAX));
        const auto whole = static_cast<std::int32_t>(clamped);
        const std::int32_t down = whole - (static_cast<double>(whole) > clamped ? 1 : 0);
        out[x + i] = missing ? kNoSample : down;
      }
    }
  } else if (format_.sample_type == SampleType::kDecoded && format_.decimals == 0) {
    // Decoded samples are native words already; the byte order does not apply to them.
    std::memcpy(out, at, std::size_t(present) * sizeof(std::int32_t));
  } else {
    const std::size_t step = format_.sample_bytes();
    for (int x = 0; x < present; ++x, at += step) out[x] = DecodeSample(at, format_, scale);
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
      if (s == kNoSample) continue;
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

GridData GridData::Acquire(const GridFormat& format, std::size_t bytes) {
  GridData grid(format, nullptr, 0);
  if (t_spare.capacity >= bytes) {
    grid.bytes_ = std::move(t_spare.bytes);
    grid.capacity_ = std::exchange(t_spare.capacity, 0);
  } else {
    grid.bytes_ = MakeLargeArray<std::byte>(bytes);
    if (!grid.bytes_) throw OutOfMemoryError();
    grid.capacity_ = bytes;
  }
  return grid;
}

GridData GridData::Read(const LockedFile& file, const GridFormat& format) {
  if (format.storage == SampleStorage::kAscii) {
    // At most one sample for every two bytes of the file: a number and a blank.
    const std::size_t most = static_cast<std::size_t>(
        std::min<std::uint64_t>(format.sample_count(), file.size() / 2 + 1));
    GridData grid = Acquire(DecodedFormat(format), most * sizeof(std::int32_t));
    AsciiSampleReader reader(file, format);
    constexpr std::size_t kStep = 4096;
    std::int32_t samples[kStep];
    for (std::size_t done = 0; done < most;) {
      const std::size_t want = std::min(kStep, most - done);
      const std::size_t n = reader.Read(samples, want);
      std::memcpy(grid.bytes_.get() + done * sizeof(std::int32_t), samples, n * sizeof samples[0]);
      done += n;
      grid.size_ = done * sizeof(std::int32_t);
      if (n < want) break;  // the file's end
    }
    grid.longer_ = reader.position() == format.sample_count() && reader.MoreText();
    file.CheckUnchanged();
    return grid;
  }
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(file.size(), std::uint64_t{format.file_bytes()}));
  GridData grid = Acquire(format, want);
  grid.size_ = file.ReadPrefix(grid.bytes_.get(), format.file_bytes());
  grid.longer_ = file.size() > format.file_bytes();
  return grid;
}

GridData::~GridData() {
  if (bytes_ && capacity_ > t_spare.capacity) {
    t_spare.bytes = std::move(bytes_);
    t_spare.capacity = capacity_;
  }
}

}  // namespace tavrel
