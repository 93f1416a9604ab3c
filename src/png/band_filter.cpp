#include "png/band_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "png/deflater.h"

namespace tavrel {

namespace {

// The ways' bands of one trial and a row being filtered, kept per thread for the next image.
struct TrialBuffers {
  RawBuffer bands;
  RawBuffer deflated;
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> zero;
};

}  // namespace

std::vector<TrialResult> FilterImage(std::uint8_t* image, std::size_t bytes, std::size_t bpp,
                                     int height, const BandTrial& trial, int fresh) {
  thread_local TrialBuffers buffers;
  const std::size_t stride = bytes + 1;
  const int group_rows = std::clamp(trial.group_rows, 1, std::max(height, 1));
  const int trial_rows = std::clamp(trial.trial_rows, 1, group_rows);
  const std::size_t band_bytes = stride * static_cast<std::size_t>(std::min(trial_rows, height));
  const std::uint32_t ways = trial.ways & kEveryTrialWay;
  const bool trying = (ways & (ways - 1)) != 0;  // more than one way
  std::uint8_t* bands = nullptr;
  std::uint8_t* deflated = nullptr;
  const std::size_t room = DeflateRoom(band_bytes);
  if (trying) {
    bands = buffers.bands.Reserve(band_bytes * kTrialWayCount);
    deflated = buffers.deflated.Reserve(room);
  }
  buffers.row.resize(stride);
  buffers.zero.assign(bytes, 0);
  // Row y filtered into `out`; the row above is still as it is: rows are filtered from the
  // bottom up.
  const auto filter_row = [&](int y, FilterChoice way, std::uint8_t* out) {
    const std::uint8_t* cur = image + static_cast<std::size_t>(y) * stride + 1;
    const std::uint8_t* prev = y > 0 ? cur - stride : buffers.zero.data();
    FilterRow(cur, prev, bytes, bpp, fresh > 0 && y == fresh ? FilterChoice::kSub : way, out);
  };
  int first_way = 0;
  while (!(ways >> first_way & 1u) && first_way + 1 < kTrialWayCount) ++first_way;
  const int groups = (height + group_rows - 1) / group_rows;
  std::vector<TrialResult> results(static_cast<std::size_t>(groups));
  for (int g = groups; g-- > 0;) {
    const int top = g * group_rows;
    const int rows = std::min(group_rows, height - top);
    TrialResult& result = results[static_cast<std::size_t>(g)];
    result.band_rows = std::min(trial_rows, rows);
    result.band_top = top + (rows - result.band_rows) / 2;
    const std::size_t tried_bytes = stride * static_cast<std::size_t>(result.band_rows);
    int chosen = first_way;
    if (trying) {
      std::size_t smallest = SIZE_MAX;
      for (int w = 0; w < kTrialWayCount; ++w) {
        if (!(ways >> w & 1u)) continue;
        std::uint8_t* band = bands + band_bytes * static_cast<std::size_t>(w);
        for (int r = 0; r < result.band_rows; ++r) {
          filter_row(result.band_top + r, kTrialWays[w],
                     band + static_cast<std::size_t>(r) * stride);
        }
        const std::size_t size = DeflateWith(trial.trial_level, band, tried_bytes, deflated, room);
        if (size == 0) throw std::bad_alloc();
        if (size < smallest) {
          smallest = size;
          chosen = w;
        }
      }
      result.bytes = smallest;
    }
    result.way = kTrialWays[chosen];
    const std::uint8_t* tried =
        bands ? bands + band_bytes * static_cast<std::size_t>(chosen) : nullptr;
    for (int y = top + rows - 1; y >= top; --y) {
      std::uint8_t* at = image + static_cast<std::size_t>(y) * stride;
      const int in_band = y - result.band_top;
      if (tried && in_band >= 0 && in_band < result.band_rows) {
        std::memcpy(at, tried + static_cast<std::size_t>(in_band) * stride, stride);
      } else {
        filter_row(y, result.way, buffers.row.data());
        std::memcpy(at, buffers.row.data(), stride);
      }
    }
  }
  return results;
}

}  // namespace tavrel
