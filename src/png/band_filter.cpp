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
TrialBuffers& Buffers() {
  thread_local TrialBuffers buffers;
  return buffers;
}

int GroupRows(int group_rows, int height) { return std::clamp(group_rows, 1, std::max(height, 1)); }

}  // namespace

std::vector<TrialResult> TryWays(const std::uint8_t* image, std::size_t bytes, std::size_t bpp,
                                 int height, const BandTrial& trial) {
  TrialBuffers& buffers = Buffers();
  const std::size_t stride = bytes + 1;
  const int group_rows = GroupRows(trial.group_rows, height);
  const int trial_rows = std::clamp(trial.trial_rows, 1, group_rows);
  const std::size_t band_bytes = stride * static_cast<std::size_t>(std::min(trial_rows, height));
  const std::uint32_t ways = trial.ways & kEveryTrialWay;
  const bool trying = (ways & (ways - 1)) != 0;  // more than one way
  const std::size_t room = DeflateRoom(band_bytes);
  std::uint8_t* band = trying ? buffers.bands.Reserve(band_bytes) : nullptr;
  std::uint8_t* deflated = trying ? buffers.deflated.Reserve(room) : nullptr;
  buffers.zero.assign(bytes, 0);
  int first_way = 0;
  while (!(ways >> first_way & 1u) && first_way + 1 < kTrialWayCount) ++first_way;
  const int groups = (height + group_rows - 1) / group_rows;
  std::vector<TrialResult> results(static_cast<std::size_t>(groups));
  for (int g = 0; g < groups; ++g) {
    const int top = g * group_rows;
    const int rows = std::min(group_rows, height - top);
    TrialResult& result = results[static_cast<std::size_t>(g)];
    result.band_rows = std::min(trial_rows, rows);
    result.band_top = top + (rows - result.band_rows) / 2;
    int chosen = first_way;
    if (trying) {
      const std::size_t tried_bytes = stride * static_cast<std::size_t>(result.band_rows);
      std::size_t smallest = SIZE_MAX;
      for (int w = 0; w < kTrialWayCount; ++w) {
        if (!(ways >> w & 1u)) continue;
        for (int r = 0; r < result.band_rows; ++r) {
          const int y = result.band_top + r;
          const std::uint8_t* cur = image + static_cast<std::size_t>(y) * stride + 1;
          FilterRow(cur, y > 0 ? cur - stride : buffers.zero.data(), bytes, bpp, kTrialWays[w],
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
  }
  return results;
}

FilterChoice WayOfRow(const std::vector<TrialResult>& groups, int group_rows, int y, int fresh) {
  if (fresh > 0 && y == fresh) return FilterChoice::kSub;
  // The top row has no row above, against which Up leaves it as it is: Sub does better.
  if (y == 0 && groups[0].way == FilterChoice::kUp) return FilterChoice::kSub;
  return groups[static_cast<std::size_t>(y / std::max(group_rows, 1))].way;
}

void FilterGroups(std::uint8_t* image, std::size_t bytes, std::size_t bpp, int height,
                  int group_rows, const std::vector<TrialResult>& groups, int fresh) {
  TrialBuffers& buffers = Buffers();
  const std::size_t stride = bytes + 1;
  group_rows = GroupRows(group_rows, height);
  buffers.row.resize(stride);
  buffers.zero.assign(bytes, 0);
  // Rows are filtered from the bottom up, so that the row above is still as it is.
  for (int y = height - 1; y >= 0; --y) {
    std::uint8_t* at = image + static_cast<std::size_t>(y) * stride;
    FilterRow(at + 1, y > 0 ? at + 1 - stride : buffers.zero.data(), bytes, bpp,
              WayOfRow(groups, group_rows, y, fresh), buffers.row.data());
    std::memcpy(at, buffers.row.data(), stride);
  }
}

}  // namespace tavrel
