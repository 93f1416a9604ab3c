#include "grid/grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "grid/ascii_grid.h"
#include "grid/grid_source.h"
#include "platform/errors.h"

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

// How a format's real samples are placed: rounded to whole values, or in steps: v x factor
// (10^decimals) rounded down, less the origin.
struct Steps {
  bool rounds = true;
  double factor = 1;
  double origin = 0;
};

Steps StepsOf(const SampleSteps& steps) {
  return {!steps.by_value && steps.scale.whole(), steps.scale.factor(),
          static_cast<double>(steps.scale.origin)};
}

// A real sample in `steps`: rounded as ever in whole steps; otherwise rounded down, so that a
// table entry stands for the values from its own up to the next one's. Kept within
// RoundedSample's range, -inf at its lowest.
inline std::int32_t ScaledReal(double value, const Steps& steps) {
  if (steps.rounds) return RoundedSample(value);
  const double scaled = value * steps.factor;
  const double low = scaled + FloatSlack(scaled) - steps.origin;
  // The bound first: NaN gives the bound, as _mm_max_pd does.
  const double x = std::min(double(INT32_MAX), std::max(double(kNoSample) + 1, low));
  // Rounded down by conversion, which is far cheaper than floor where it is a library call.
  const auto whole = static_cast<std::int32_t>(x);
  return whole - (static_cast<double>(whole) > x ? 1 : 0);
}

// The real samples that mark no data: those from `low` to `high`, the float32 nearest the
// format's no-data value among them. None when the format has no no-data value.
struct RealNoData {
  bool marks = false;
  float low = 0;
  float high = 0;

  bool Holds(float v) const { return marks && v >= low && v <= high; }
};

RealNoData RealNoDataOf(const GridFormat& format) {
  if (!format.no_data) return {};
  const double value = *format.no_data;
  const float nearest = static_cast<float>(value);
  if (format.no_data_slack == 0) return {true, nearest, nearest};
  const double from = value - format.no_data_slack;
  const double to = value + format.no_data_slack;
  // The floats within from..to, widened to hold the nearest one.
  float low = static_cast<float>(from);
  if (double(low) < from) low = std::nextafter(low, std::numeric_limits<float>::infinity());
  float high = static_cast<float>(to);
  if (double(high) > to) high = std::nextafter(high, -std::numeric_limits<float>::infinity());
  return {true, std::min(low, nearest), std::max(high, nearest)};
}

// Where scaled real samples go: each clamped into low..high with `offset` added (wrapping), a
// cell without data as `missing`. DecodeRow keeps them whole; DecodeRowIndexes makes indexes.
struct RealBounds {
  std::int32_t low = kNoSample + 1;
  std::int32_t high = INT32_MAX;
  std::int32_t offset = 0;
  std::int32_t missing = kNoSample;
};

// Adds without overflow's undefined behaviour: the sum modulo 2^32.
inline std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// ScaledReal of the `n` little-endian float32 samples at `at` into `out`, within `bounds`; NaN
// and the format's no-data value are missing. Four at a time where there is SSE2: the same
// double operations as ScaledReal's in the same order, so the same results.
// Rounding down commutes with clamping to whole bounds, so bounds narrower than ScaledReal's
// give what clamping its result would. REQUIRES: !steps.rounds.
void ScaleRealSamples(const std::byte* at, int n, const GridFormat& format, const Steps& steps,
                      const RealBounds& bounds, std::int32_t* out) {
  const RealNoData no_data = RealNoDataOf(format);
  int i = 0;
#if defined(__SSE2__)
  const __m128d scales = _mm_set1_pd(steps.factor);
  const __m128d slack = _mm_set1_pd(kFloatSlack);
  const __m128d most_slack = _mm_set1_pd(kMostSlack);
  const __m128d origin = _mm_set1_pd(steps.origin);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d lowest = _mm_set1_pd(bounds.low);
  const __m128d highest = _mm_set1_pd(bounds.high);
  const __m128 no_data_low = _mm_set1_ps(no_data.low);
  const __m128 no_data_high = _mm_set1_ps(no_data.high);
  const __m128i offset_v = _mm_set1_epi32(bounds.offset);
  const __m128i missing_v = _mm_set1_epi32(bounds.missing);
  // Two samples' ScaledReal in the low two lanes.
  const auto scaled_pair = [&](__m128d v) {
    const __m128d scaled = _mm_mul_pd(v, scales);
    const __m128d low = _mm_sub_pd(
        _mm_add_pd(scaled, _mm_min_pd(_mm_mul_pd(_mm_andnot_pd(sign, scaled), slack), most_slack)),
        origin);
    const __m128d x = _mm_min_pd(_mm_max_pd(low, lowest), highest);
    const __m128i whole = _mm_cvttpd_epi32(x);
    // All ones (-1) in a lane whose conversion rounded up: its low halves, moved to lanes 0, 1.
    const __m128i above = _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(whole), x));
    return _mm_add_epi32(whole, _mm_shuffle_epi32(above, _MM_SHUFFLE(3, 3, 2, 0)));
  };
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(at + std::size_t(i) * 4));
    __m128 missing = _mm_cmpunord_ps(v, v);
    if (no_data.marks) {
      missing = _mm_or_ps(missing,
                          _mm_and_ps(_mm_cmpge_ps(v, no_data_low), _mm_cmple_ps(v, no_data_high)));
    }
    const __m128i down = _mm_unpacklo_epi64(scaled_pair(_mm_cvtps_pd(v)),
                                            scaled_pair(_mm_cvtps_pd(_mm_movehl_ps(v, v))));
    const __m128i m = _mm_castps_si128(missing);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(_mm_and_si128(m, missing_v),
                                  _mm_andnot_si128(m, _mm_add_epi32(down, offset_v))));
  }
#endif
  for (; i < n; ++i) {
    float v;
    std::memcpy(&v, at + std::size_t(i) * 4, sizeof v);
    out[i] =
        std::isnan(v) || no_data.Holds(v)
            ? bounds.missing
            : WrappingAdd(std::clamp(ScaledReal(v, steps), bounds.low, bounds.high), bounds.offset);
  }
}

// Whether `format`'s samples are the standard grid's: 16-bit little-endian whole numbers, which
// are read straight from the file's bytes where the host is little-endian too.
bool PlainLittleShorts(const GridFormat& format, const SampleSteps& steps) {
  return format.sample_type == SampleType::kInt16 &&
         format.byte_order == ByteOrder::kLittleEndian &&
         std::endian::native == std::endian::little && steps.scale.whole();
}

// The 16-bit sample that marks a cell without data, when one can: a no-data value that no
// 16-bit sample equals marks none.
struct ShortNoData {
  bool marks = false;
  std::int16_t value = 0;
};
ShortNoData ShortNoDataOf(const GridFormat& format) {
  const double no_data = format.no_data.value_or(0.5);
  if (no_data != std::trunc(no_data) || no_data < INT16_MIN || no_data > INT16_MAX) return {};
  return {true, static_cast<std::int16_t>(no_data)};
}

// Whether DecodeRow reads `format`'s samples as little-endian float32 placed in steps.
bool ScaledLittleReals(const GridFormat& format, const SampleSteps& steps) {
  return format.sample_type == SampleType::kFloat32 &&
         format.byte_order == ByteOrder::kLittleEndian &&
         std::endian::native == std::endian::little && !StepsOf(steps).rounds;
}

// A whole sample in `steps`.
std::int32_t ScaledWhole(std::int32_t value, const Steps& steps) {
  return steps.factor == 1 && steps.origin == 0
             ? value
             : RoundedSample(double(value) * steps.factor - steps.origin);
}

std::int32_t DecodeSample(const std::byte* at, const GridFormat& format, const Steps& steps) {
  const std::uint32_t raw = RawSample(at, format.sample_bytes(), format.byte_order);
  switch (format.sample_type) {
    case SampleType::kUInt8:
      if (format.no_data && double(raw) == *format.no_data) return kNoSample;
      return ScaledWhole(static_cast<std::int32_t>(raw), steps);
    case SampleType::kInt16: {
      const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
      if (format.no_data && double(value) == *format.no_data) return kNoSample;
      return ScaledWhole(value, steps);
    }
    case SampleType::kFloat32: {
      const float value = std::bit_cast<float>(raw);
      // The no-data value as the samples hold it: 0.1 or -3.4e38 are not exact in float32.
      if (std::isnan(value) || RealNoDataOf(format).Holds(value)) return kNoSample;
      return ScaledReal(value, steps);
    }
    case SampleType::kDecoded: {
      std::int32_t value;
      std::memcpy(&value, at, sizeof value);
      return value;  // in the format's units already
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

GridView::GridView(const GridFormat& format, const std::byte* bytes, std::size_t byte_count,
                   const SampleSteps& steps)
    : format_(format),
      bytes_(bytes),
      samples_(std::min(byte_count / format.sample_bytes(), format.sample_count())),
      steps_(steps) {}

std::int32_t ScaledSample(double value, const SampleSteps& steps) {
  return ScaledReal(value, StepsOf(steps));
}

bool GridView::HasNoData() const {
  for (std::size_t k = 0; k < samples_; ++k) {
    if (Sample(k) == kNoSample) return true;
  }
  return false;
}

std::int32_t GridView::Sample(std::size_t k) const {
  return DecodeSample(bytes_ + k * format_.sample_bytes(), format_, StepsOf(steps_));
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
      return steps_.scale.whole() ? value : steps_.scale.Value(value);
    }
  }
  return 0;
}

int GridView::DecodeRow(int y, std::int32_t* out) const {
  const std::size_t first = std::size_t(y) * std::size_t(format_.width);
  if (first >= samples_) return 0;
  const int present = static_cast<int>(std::min<std::size_t>(format_.width, samples_ - first));
  const std::byte* at = bytes_ + first * format_.sample_bytes();
  const Steps steps = StepsOf(steps_);
  if (PlainLittleShorts(format_, steps_)) {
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
  } else if (ScaledLittleReals(format_, steps_)) {
    ScaleRealSamples(at, present, format_, steps, RealBounds{}, out);
  } else if (format_.sample_type == SampleType::kFloat32 &&
             format_.byte_order == ByteOrder::kLittleEndian &&
             std::endian::native == std::endian::little) {
    // Real samples in blocks through an aligned copy, as the standard grid's.
    constexpr int kBlock = 512;
    float block[kBlock];
    const RealNoData no_data = RealNoDataOf(format_);
    for (int x = 0; x < present; x += kBlock) {
      const int n = std::min(kBlock, present - x);
      std::memcpy(block, at + std::size_t(x) * 4, std::size_t(n) * 4);
      for (int i = 0; i < n; ++i) {
        const float v = block[i];
        out[x + i] = std::isnan(v) || no_data.Holds(v) ? kNoSample : RoundedSample(v);
      }
    }
  } else if (format_.sample_type == SampleType::kDecoded) {
    // Decoded samples are native words already; the byte order does not apply to them.
    std::memcpy(out, at, std::size_t(present) * sizeof(std::int32_t));
  } else {
    const std::size_t step = format_.sample_bytes();
    for (int x = 0; x < present; ++x, at += step) out[x] = DecodeSample(at, format_, steps);
  }
  return present;
}

int GridView::DecodeRowIndexes(int y, std::int32_t low, std::int32_t high,
                               std::int32_t* out) const {
  const RealBounds bounds{low, high,
                          static_cast<std::int32_t>(1u - static_cast<std::uint32_t>(low)), 0};
  if (ScaledLittleReals(format_, steps_)) {
    const std::size_t first = std::size_t(y) * std::size_t(format_.width);
    if (first >= samples_) return 0;
    const int present = static_cast<int>(std::min<std::size_t>(format_.width, samples_ - first));
    ScaleRealSamples(bytes_ + first * 4, present, format_, StepsOf(steps_), bounds, out);
    return present;
  }
  if (PlainLittleShorts(format_, steps_)) {
    // Straight from the file's bytes, as DecodeRow and the loop below would give them.
    const std::size_t first = std::size_t(y) * std::size_t(format_.width);
    if (first >= samples_) return 0;
    const int present = static_cast<int>(std::min<std::size_t>(format_.width, samples_ - first));
    const auto [marks, missing] = ShortNoDataOf(format_);
    const std::byte* at = bytes_ + first * 2;
    int x = 0;
#if defined(__SSE2__)
    if (low >= INT16_MIN && high <= INT16_MAX) {
      // Eight at a time, clamped in 16 bits, then widened.
      const __m128i missing_v = _mm_set1_epi16(missing);
      const __m128i marks_v = _mm_set1_epi16(marks ? -1 : 0);
      const __m128i low_v = _mm_set1_epi16(static_cast<std::int16_t>(low));
      const __m128i high_v = _mm_set1_epi16(static_cast<std::int16_t>(high));
      const __m128i offset_v = _mm_set1_epi32(bounds.offset);
      for (; x + 8 <= present; x += 8) {
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + std::size_t(x) * 2));
        const __m128i none = _mm_and_si128(_mm_cmpeq_epi16(v, missing_v), marks_v);
        const __m128i clamped = _mm_min_epi16(_mm_max_epi16(v, low_v), high_v);
        // Each 16-bit value to 32 bits with its sign, plus the offset; no data to 0.
        const __m128i lo =
            _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(clamped, clamped), 16), offset_v);
        const __m128i hi =
            _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(clamped, clamped), 16), offset_v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_andnot_si128(_mm_unpacklo_epi16(none, none), lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4),
                         _mm_andnot_si128(_mm_unpackhi_epi16(none, none), hi));
      }
    }
#endif
    for (; x < present; ++x) {
      std::int16_t s;
      std::memcpy(&s, at + std::size_t(x) * 2, 2);
      out[x] =
          marks && s == missing
              ? bounds.missing
              : WrappingAdd(std::clamp<std::int32_t>(s, bounds.low, bounds.high), bounds.offset);
    }
    return present;
  }
  const int present = DecodeRow(y, out);
  for (int x = 0; x < present; ++x) {
    out[x] = out[x] == kNoSample
                 ? bounds.missing
                 : WrappingAdd(std::clamp(out[x], bounds.low, bounds.high), bounds.offset);
  }
  return present;
}

std::optional<ValueRange> GridView::OwnRange() const {
  if (PlainLittleShorts(format_, steps_)) {
    // The standard grid's path: the samples as the file holds them, 16 bits each, many at a
    // time. A cell without data is lifted above every value for the least and below every
    // value for the greatest.
    const auto [marks, missing] = ShortNoDataOf(format_);
    std::int16_t low = INT16_MAX;
    std::int16_t high = INT16_MIN;
    bool any = false;
    std::size_t k = 0;
#if defined(__SSE2__)
    // Eight at a time.
    const __m128i missing_v = _mm_set1_epi16(missing);
    const __m128i marks_v = _mm_set1_epi16(marks ? -1 : 0);
    const __m128i greatest = _mm_set1_epi16(INT16_MAX);
    const __m128i least = _mm_set1_epi16(INT16_MIN);
    __m128i lows = greatest;
    __m128i highs = least;
    __m128i valid = _mm_setzero_si128();
    for (; k + 8 <= samples_; k += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_ + k * 2));
      const __m128i none = _mm_and_si128(_mm_cmpeq_epi16(v, missing_v), marks_v);
      lows = _mm_min_epi16(lows,
                           _mm_or_si128(_mm_andnot_si128(none, v), _mm_and_si128(none, greatest)));
      highs =
          _mm_max_epi16(highs, _mm_or_si128(_mm_andnot_si128(none, v), _mm_and_si128(none, least)));
      valid = _mm_or_si128(valid, _mm_andnot_si128(none, _mm_set1_epi16(-1)));
    }
    alignas(16) std::int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lows);
    low = *std::min_element(lanes, lanes + 8);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), highs);
    high = *std::max_element(lanes, lanes + 8);
    any = _mm_movemask_epi8(valid) != 0;
#endif
    for (; k < samples_; ++k) {
      std::int16_t s;
      std::memcpy(&s, bytes_ + k * 2, 2);
      const bool counted = !marks || s != missing;
      low = std::min<std::int16_t>(low, counted ? s : INT16_MAX);
      high = std::max<std::int16_t>(high, counted ? s : INT16_MIN);
      any |= counted;
    }
    if (!any) return std::nullopt;
    return ValueRange{low, high};
  }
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

std::optional<RealRange> GridView::OwnValues() const {
  double low = HUGE_VAL;
  double high = -HUGE_VAL;
  const auto take = [&](double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  };
  if (format_.sample_type == SampleType::kFloat32) {
    // The samples as floats: NaN and infinities are not finite, no data as DecodeRow tells it.
    const RealNoData no_data = RealNoDataOf(format_);
    for (std::size_t k = 0; k < samples_; ++k) {
      const float v = std::bit_cast<float>(RawSample(bytes_ + k * 4, 4, format_.byte_order));
      if (std::isfinite(v) && !no_data.Holds(v)) take(v);
    }
  } else {
    for (std::size_t k = 0; k < samples_; ++k) {
      if (Sample(k) != kNoSample && std::isfinite(Value(k))) take(Value(k));
    }
  }
  if (low > high) return std::nullopt;
  return RealRange{low, high};
}

GridView GridView::InSteps(const SampleSteps& steps) const {
  // Samples placed as they were read stay in their steps.
  if (format_.sample_type == SampleType::kDecoded) return *this;
  return GridView(format_, bytes_, samples_ * format_.sample_bytes(), steps);
}

GridData GridData::Acquire(const GridFormat& format, const SampleSteps& steps, std::size_t bytes) {
  GridData grid(format, steps, nullptr, 0);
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

GridData GridData::Read(const LockedFile& file, const GridFormat& format,
                        const SampleSteps& steps) {
  if (format.storage == SampleStorage::kAscii) {
    // At most one sample for every two bytes of the file: a number and a blank.
    const std::size_t most = static_cast<std::size_t>(
        std::min<std::uint64_t>(format.sample_count(), file.size() / 2 + 1));
    GridData grid = Acquire(DecodedFormat(format, steps), steps, most * sizeof(std::int32_t));
    AsciiSampleReader reader(file, format, steps);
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
  GridData grid = Acquire(format, steps, want);
  grid.size_ = file.ReadPrefix(grid.bytes_.get(), format.file_bytes());
  grid.longer_ = file.size() > format.file_bytes();
  return grid;
}

GridData GridData::Gather(GridRows& rows, const GridFormat& format, const SampleSteps& steps) {
  std::optional<GridData> grid;
  for (int first = 0; first < format.height; first += rows.band_rows()) {
    const GridView band = rows.Read(first, std::min(rows.band_rows(), format.height - first));
    const std::size_t sample_bytes = band.format().sample_bytes();
    if (!grid) {
      // In the form the reader decodes samples to, for every row.
      GridFormat held = band.format();
      held.height = format.height;
      grid.emplace(Acquire(held, steps, held.file_bytes()));
    }
    std::memcpy(grid->bytes_.get() + grid->size_, band.data(), band.sample_count() * sample_bytes);
    grid->size_ += band.sample_count() * sample_bytes;
    if (band.sample_count() < band.format().sample_count()) break;  // the source ends here
  }
  if (!grid) return Acquire(format, steps, 0);
  const GridFill fill = rows.Fill();
  grid->longer_ = fill.longer;
  return std::move(*grid);
}

GridData::~GridData() {
  if (bytes_ && capacity_ > t_spare.capacity) {
    t_spare.bytes = std::move(bytes_);
    t_spare.capacity = capacity_;
  }
}

}  // namespace tavrel
