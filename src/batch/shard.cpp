#include "batch/shard.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace tavrel {

namespace {

bool ParsePositive(std::string_view text, int& value) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 1;
}

}  // namespace

bool ParseShard(std::string_view text, Shard& shard) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  Shard parsed;
  if (!ParsePositive(text.substr(0, slash), parsed.index) ||
      !ParsePositive(text.substr(slash + 1), parsed.count) || parsed.count > kMaxShardCount ||
      parsed.index > parsed.count) {
    return false;
  }
  shard = parsed;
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
