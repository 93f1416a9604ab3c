#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "grid/grid.h"
#include "grid/value_range.h"
#include "render/render_settings.h"

namespace tavrel {

// Counts of the valid samples of grids, for their percentiles, in bounded memory: one count
// per value for the values of byte and 16-bit grids (-32768 to 65535), one per bucket of
// kBucketValues values beyond. A bucket a percentile falls in is resolved by a second pass
// that counts the values of up to two chosen buckets one by one. Counting kValues, it counts
// the finite values the samples hold (Value; for real samples their float32s) by their order
// among float32s (OrderKey), so that percentiles of real values are exact whatever the steps
// they are painted in. Move-only; one thread at a time; histograms of several threads are
// merged.
class SampleHistogram {
 public:
  static constexpr int kBucketValues = 4096;
  enum class Counts { kSamples, kValues };

  explicit SampleHistogram(Counts counts = Counts::kSamples);
  // A histogram that counts, one by one, only the samples of the given buckets.
  explicit SampleHistogram(const std::vector<std::int64_t>& resolved_buckets,
                           Counts counts = Counts::kSamples);
  SampleHistogram(SampleHistogram&&) = default;
  SampleHistogram& operator=(SampleHistogram&&) = default;

  // An empty histogram that counts what this one counts.
  SampleHistogram EmptyLike() const;

  void Add(const GridView& grid);
  void Merge(const SampleHistogram& other);

  std::uint64_t total() const { return total_; }
  Counts counts() const { return counts_; }

  // Where the sample of 1-based rank `rank` lies: its value, or the bucket to resolve and the
  // rank within it. REQUIRES: 1 <= rank <= total().
  struct Place {
    std::optional<std::int32_t> value;
    std::int64_t bucket = 0;
    std::uint64_t rank_in_bucket = 0;
  };
  Place Find(std::uint64_t rank) const;
  // The value of rank `rank` among the samples of a resolved bucket.
  std::int32_t ValueInBucket(std::int64_t bucket, std::uint64_t rank) const;

 private:
  void Count(std::int32_t value);

  std::vector<std::uint64_t> exact_;    // the values of byte and 16-bit grids
  std::vector<std::uint64_t> buckets_;  // every bucket's count; allocated when first needed
  std::vector<std::int64_t> resolved_buckets_;
  std::vector<std::vector<std::uint64_t>> resolved_;  // a count per value of each
  std::uint64_t total_ = 0;
  Counts counts_ = Counts::kSamples;
};

// The place of a float32 among all float32s, as a 32-bit integer that orders as they do (-0
// just below +0), and back. No NaN has a place.
std::int32_t OrderKey(float value);
float KeyValue(std::int32_t key);

// Fills `histogram` with the valid samples of the grids in question (it may be called twice).
using HistogramPass = std::function<void(SampleHistogram& histogram)>;

// The nearest-rank percentiles of the samples a pass counts: the smallest value v such that
// at least p % of the samples are <= v, for p = low and high. Empty without valid samples.
// Counting kValues, the range is of OrderKeys.
std::optional<ValueRange> PercentileRange(
    const Percentiles& percentiles, const HistogramPass& pass,
    SampleHistogram::Counts counts = SampleHistogram::Counts::kSamples);

// The nearest-rank percentiles of the finite values a pass counts (as float32s). Empty without
// one.
std::optional<RealRange> PercentileValues(const Percentiles& percentiles,
                                          const HistogramPass& pass);

// `range` widened to -m..m, m being the larger magnitude of its ends. Empty when m leaves
// 32 bits.
std::optional<ValueRange> SymmetricRange(const ValueRange& range);

// The range a grid is painted over when the settings give none: its own range `own` as
// `rule` finds it (percentiles from `pass`). Throws RangeError when the symmetric range leaves
// 32 bits. Empty when the grid has no valid sample.
std::optional<ValueRange> OwnPaintRange(const std::optional<ValueRange>& own,
                                        const OwnRangeRule& rule, const HistogramPass& pass);

// The same for a grid painted by its values: its own values `own` as `rule` finds them
// (percentiles of its values from `pass`), widened to -m..m when symmetric.
std::optional<RealRange> OwnPaintValues(const std::optional<RealRange>& own,
                                        const OwnRangeRule& rule, const HistogramPass& pass);

// `range` widened to -m..m, m being the larger magnitude of its ends.
RealRange SymmetricValues(const RealRange& range);

}  // namespace tavrel
