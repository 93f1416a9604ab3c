#include "render/stretch.h"

#include <cstdio>
#include <string>

#include "render/color_ramp.h"

namespace tavrel {

void CheckStretchRange(Stretch stretch, double min, double max) {
  char range[96];
  std::snprintf(range, sizeof range, "%.10g to %.10g", min, max);
  if (stretch == Stretch::kLog && !(min > 0)) {
    throw RangeError(std::string("The log stretch needs a range above zero; the range is ") +
                     range + " (give one with --range or --percentile)");
  }
  if (stretch == Stretch::kSqrt && min < 0) {
    throw RangeError(std::string("The square-root stretch needs a range not below zero; the "
                                 "range is ") +
                     range + " (give one with --range or --percentile)");
  }
}

}  // namespace tavrel
