#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Slice `index` (1-based) of `count` slices of a file list.
struct Shard {
  int index = 1;
  int count = 1;
};

inline constexpr int kMaxShardCount = 1000000;

// Reads "K/N" (decimal, 1 <= K <= N <= kMaxShardCount). False for anything else.
bool ParseShard(std::string_view text, Shard& shard);

// The positions in `names` that fall to `shard`, in list order. The slices depend only on the
// set of names, not on their order, so machines that list one folder in different orders still
// split it the same way: every name falls to exactly one slice, and slice sizes differ by at
// most one (the names are dealt out in byte order).
std::vector<std::size_t> SelectShard(const std::vector<std::string>& names, Shard shard);

}  // namespace tavrel
