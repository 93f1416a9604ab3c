#include "batch/shard.h"

#include <algorithm>
#include <numeric>

#include "grid/strict_int.h"

namespace tavrel {

bool ParseShard(std::string_view text, Shard& shard) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const std::optional<int> count = ParseBoundedInt(text.substr(slash + 1), 1, kMaxShardCount);
  const std::optional<int> index =
      count ? ParseBoundedInt(text.substr(0, slash), 1, *count) : std::nullopt;
  if (!index) return false;
  shard = Shard{*index, *count};
  return true;
}

std::vector<std::size_t> SelectShard(const std::vector<std::string>& names, Shard shard) {
  std::vector<std::size_t> by_name(names.size());
  std::iota(by_name.begin(), by_name.end(), std::size_t{0});
  std::stable_sort(by_name.begin(), by_name.end(),
                   [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
  std::vector<std::size_t> chosen;
  for (std::size_t rank = static_cast<std::size_t>(shard.index - 1); rank < by_name.size();
       rank += static_cast<std::size_t>(shard.count)) {
    chosen.push_back(by_name[rank]);
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

}  // namespace tavrel
