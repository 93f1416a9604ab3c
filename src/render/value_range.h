#pragma once

#include <cstdint>

namespace tavrel {

// A range of values: its colour table has max - min entries (not max - min + 1), entry i being
// the colour of min + i. min > max is an inverted range, whose table has no entries.
struct ValueRange {
  std::int32_t min = 0;
  std::int32_t max = 0;

  bool operator==(const ValueRange&) const = default;
};

}  // namespace tavrel
