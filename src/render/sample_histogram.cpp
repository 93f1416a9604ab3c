#include "render/sample_histogram.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "platform/format.h"
#include "render/color_ramp.h"

namespace tavrel {

namespace {

constexpr std::int32_t kExactFirst = -32768;
constexpr std::size_t kExactValues = 98304;                  // up to 65535
constexpr std::int64_t kBucketShift = 12;                    // kBucketValues = 2^12
constexpr std::int64_t kBucketBias = std::int64_t{1} << 19;  // buckets of 32-bit values
constexpr std::size_t kBuckets = std::size_t{1} << 20;
// The buckets the exact counts cover.
constexpr std::int64_t kExactFirstBucket = kExactFirst >> kBucketShift;
constexpr std::int64_t kExactEndBucket =
    (kExactFirst + static_cast<std::int64_t>(kExactValues)) >> kBucketShift;

std::int64_t BucketOf(std::int32_t value) { return std::int64_t{value} >> kBucketShift; }

// The 1-based rank of percentile p (in millionths of a percent) among `total` samples.
std::uint64_t RankOf(std::int64_t p, std::uint64_t total) {
  const unsigned __int128 scaled = static_cast<unsigned __int128>(p) * total;
  const auto rank =
      static_cast<std::uint64_t>((scaled + Percentiles::kWhole - 1) / Percentiles::kWhole);
  return std::clamp<std::uint64_t>(rank, 1, total);
}

}  // namespace

SampleHistogram::SampleHistogram(Counts counts) : exact_(kExactValues, 0), counts_(counts) {}

SampleHistogram::SampleHistogram(const std::vector<std::int64_t>& resolved_buckets, Counts counts)
    : resolved_buckets_(resolved_buckets),
      resolved_(resolved_buckets.size(), std::vector<std::uint64_t>(kBucketValues, 0)),
      counts_(counts) {}

SampleHistogram SampleHistogram::EmptyLike() const {
  return resolved_buckets_.empty() ? SampleHistogram(counts_)
                                   : SampleHistogram(resolved_buckets_, counts_);
}

std::int32_t OrderKey(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  // A negative float's bits grow as it falls: all but the sign flipped, they fall too.
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

float KeyValue(std::int32_t key) { return std::bit_cast<float>(key < 0 ? key ^ 0x7FFFFFFF : key); }

void SampleHistogram::Count(std::int32_t value) {
  if (!resolved_buckets_.empty()) {
    const std::int64_t bucket = BucketOf(value);
    for (std::size_t i = 0; i < resolved_buckets_.size(); ++i) {
      if (resolved_buckets_[i] == bucket) {
        ++resolved_[i][static_cast<std::size_t>(value - (bucket << kBucketShift))];
        break;
      }
    }
    return;
  }
  ++total_;
  const auto k = static_cast<std::size_t>(std::int64_t{value} - kExactFirst);
  if (k < kExactValues) {
    ++exact_[k];
    return;
  }
  if (buckets_.empty()) buckets_.assign(kBuckets, 0);
  ++buckets_[static_cast<std::size_t>(BucketOf(value) + kBucketBias)];
}

void SampleHistogram::Add(const GridView& grid) {
  if (counts_ == Counts::kValues) {
    // No data as the samples decode; the values as the file holds them.
    for (std::size_t k = 0; k < grid.sample_count(); ++k) {
      const double v = grid.Value(k);
      if (std::isfinite(v) && grid.Sample(k) != kNoSample) Count(OrderKey(static_cast<float>(v)));
    }
    return;
  }
  const int width = grid.format().width;
  std::vector<std::int32_t> samples(static_cast<std::size_t>(width));
  for (int y = 0; y < grid.format().height; ++y) {
    const int present = grid.DecodeRow(y, samples.data());
    if (present == 0) break;
    for (int x = 0; x < present; ++x) {
      const std::int32_t s = samples[static_cast<std::size_t>(x)];
      if (s != kNoSample) Count(s);
    }
  }
}

void SampleHistogram::Merge(const SampleHistogram& other) {
  const auto add = [](std::vector<std::uint64_t>& to, const std::vector<std::uint64_t>& from) {
    if (from.empty()) return;
    if (to.empty()) to.assign(from.size(), 0);
    for (std::size_t i = 0; i < from.size(); ++i) to[i] += from[i];
  };
  add(exact_, other.exact_);
  add(buckets_, other.buckets_);
  for (std::size_t i = 0; i < resolved_.size() && i < other.resolved_.size(); ++i) {
    add(resolved_[i], other.resolved_[i]);
  }
  total_ += other.total_;
}

SampleHistogram::Place SampleHistogram::Find(std::uint64_t rank) const {
  std::uint64_t below = 0;  // samples before the place looked at
  const auto in_buckets = [&](std::int64_t first, std::int64_t end) -> std::optional<Place> {
    if (buckets_.empty()) return std::nullopt;
    for (std::int64_t b = first; b < end; ++b) {
      const std::uint64_t count = buckets_[static_cast<std::size_t>(b + kBucketBias)];
      if (below + count >= rank) return Place{std::nullopt, b, rank - below};
      below += count;
    }
    return std::nullopt;
  };
  if (auto place = in_buckets(-kBucketBias, kExactFirstBucket)) return *place;
  for (std::size_t k = 0; k < kExactValues; ++k) {
    if (below + exact_[k] >= rank) {
      return Place{static_cast<std::int32_t>(kExactFirst + static_cast<std::int64_t>(k)), 0, 0};
    }
    below += exact_[k];
  }
  if (auto place = in_buckets(kExactEndBucket, kBucketBias)) return *place;
  return Place{};  // not reached for a rank within the total
}

std::int32_t SampleHistogram::ValueInBucket(std::int64_t bucket, std::uint64_t rank) const {
  const auto it = std::find(resolved_buckets_.begin(), resolved_buckets_.end(), bucket);
  const std::vector<std::uint64_t>& counts =
      resolved_[static_cast<std::size_t>(it - resolved_buckets_.begin())];
  std::uint64_t below = 0;
  for (std::size_t j = 0; j < counts.size(); ++j) {
    below += counts[j];
    if (below >= rank) return static_cast<std::int32_t>((bucket << kBucketShift) + std::int64_t(j));
  }
  return static_cast<std::int32_t>((bucket << kBucketShift) + kBucketValues - 1);
}

std::optional<ValueRange> PercentileRange(const Percentiles& percentiles, const HistogramPass& pass,
                                          SampleHistogram::Counts counts) {
  SampleHistogram histogram(counts);
  pass(histogram);
  if (histogram.total() == 0) return std::nullopt;
  const SampleHistogram::Place low = histogram.Find(RankOf(percentiles.low, histogram.total()));
  const SampleHistogram::Place high = histogram.Find(RankOf(percentiles.high, histogram.total()));
  if (low.value && high.value) return ValueRange{*low.value, *high.value};

  // A percentile among values beyond 16 bits: its bucket's values counted one by one.
  std::vector<std::int64_t> buckets;
  for (const auto* place : {&low, &high}) {
    if (!place->value &&
        std::find(buckets.begin(), buckets.end(), place->bucket) == buckets.end()) {
      buckets.push_back(place->bucket);
    }
  }
  SampleHistogram resolved(buckets, counts);
  pass(resolved);
  const auto value = [&](const SampleHistogram::Place& place) {
    return place.value ? *place.value : resolved.ValueInBucket(place.bucket, place.rank_in_bucket);
  };
  return ValueRange{value(low), value(high)};
}

std::optional<RealRange> PercentileValues(const Percentiles& percentiles,
                                          const HistogramPass& pass) {
  const std::optional<ValueRange> keys =
      PercentileRange(percentiles, pass, SampleHistogram::Counts::kValues);
  if (!keys) return std::nullopt;
  return RealRange{KeyValue(keys->min), KeyValue(keys->max)};
}

RealRange SymmetricValues(const RealRange& range) {
  const double m = std::max(std::abs(range.min), std::abs(range.max));
  return RealRange{-m, m};
}

std::optional<RealRange> OwnPaintValues(const std::optional<RealRange>& own,
                                        const OwnRangeRule& rule, const HistogramPass& pass) {
  if (!own) return std::nullopt;
  std::optional<RealRange> range = own;
  if (rule.percentiles) range = PercentileValues(*rule.percentiles, pass);
  if (range && rule.symmetric) range = SymmetricValues(*range);
  return range;
}

std::optional<ValueRange> SymmetricRange(const ValueRange& range) {
  const std::int64_t m = std::max(std::llabs(range.min), std::llabs(range.max));
  if (m > INT32_MAX) return std::nullopt;
  return ValueRange{static_cast<std::int32_t>(-m), static_cast<std::int32_t>(m)};
}

std::optional<ValueRange> OwnPaintRange(const std::optional<ValueRange>& own,
                                        const OwnRangeRule& rule, const HistogramPass& pass) {
  if (!own) return std::nullopt;
  std::optional<ValueRange> range = own;
  if (rule.percentiles) range = PercentileRange(*rule.percentiles, pass);
  if (range && rule.symmetric) {
    const std::optional<ValueRange> symmetric = SymmetricRange(*range);
    if (!symmetric) {
      throw RangeError(
          Format("The range about zero that holds %d to %d is too wide", {range->min, range->max}));
    }
    range = symmetric;
  }
  return range;
}

}  // namespace tavrel
