#include "film/film_plan.h"

#include <cctype>

#include "platform/format.h"

namespace tavrel {

bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Compare values: leading zeros aside, a longer run is larger.
      std::size_t si = i;
      std::size_t sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int order = a.compare(si, ei - si, b, sj, ej - sj);
      if (order != 0) return order < 0;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  return a < b;
}

std::optional<std::string> MixedSizes(
    const std::vector<std::pair<std::string, std::pair<int, int>>>& sizes) {
  for (const auto& [name, size] : sizes) {
    if (size == sizes.front().second) continue;
    const auto& first = sizes.front();
    return Format(
        "the grids differ in size: %s is %d x %d, %s is %d x %d",
        {first.first, first.second.first, first.second.second, name, size.first, size.second});
  }
  return std::nullopt;
}

}  // namespace tavrel
