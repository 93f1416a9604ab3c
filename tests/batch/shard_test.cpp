#include "batch/shard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tavrel {
namespace {

std::vector<std::string> ShardNames(const std::vector<std::string>& names, Shard shard) {
  std::vector<std::string> chosen;
  for (const std::size_t i : SelectShard(names, shard)) chosen.push_back(names[i]);
  return chosen;
}

TEST(Shard, SlicesCoverTheListExactlyOnceWhateverItsOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < 23; ++i) names.push_back("grid_" + std::to_string(i) + ".img");
  std::vector<std::string> shuffled = names;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));

  for (int count = 1; count <= 30; ++count) {
    SCOPED_TRACE(count);
    std::vector<std::string> all;
    std::size_t smallest = names.size();
    std::size_t largest = 0;
    for (int index = 1; index <= count; ++index) {
      const std::vector<std::string> slice = ShardNames(names, {index, count});
      // Another machine may list the folder in another order: it must take the same names,
      // in its own list order.
      std::vector<std::string> other = ShardNames(shuffled, {index, count});
      std::vector<std::string> sorted_slice = slice;
      std::sort(sorted_slice.begin(), sorted_slice.end());
      std::sort(other.begin(), other.end());
      EXPECT_EQ(sorted_slice, other);
      EXPECT_TRUE(std::is_sorted(slice.begin(), slice.end(), [&](const auto& a, const auto& b) {
        return std::find(names.begin(), names.end(), a) < std::find(names.begin(), names.end(), b);
      }));
      all.insert(all.end(), slice.begin(), slice.end());
      smallest = std::min(smallest, slice.size());
      largest = std::max(largest, slice.size());
    }
    std::sort(all.begin(), all.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
    EXPECT_LE(largest - smallest, 1u);
  }
}

TEST(Shard, ParsesOnlyWholeSlicesInRange) {
  Shard shard;
  EXPECT_TRUE(ParseShard("3/3", shard));
  EXPECT_EQ(shard.index, 3);
  EXPECT_EQ(shard.count, 3);
  EXPECT_TRUE(ParseShard("1/1000000", shard));
  for (const char* bad : {"", "/", "1/", "/2", "0/1", "2/1", "1/1000001", "a/2", "1 /2", "1/2 "}) {
    SCOPED_TRACE(bad);
    Shard untouched{2, 9};
    EXPECT_FALSE(ParseShard(bad, untouched));
    EXPECT_EQ(untouched.index, 2);
  }
}

}  // namespace
}  // namespace tavrel
