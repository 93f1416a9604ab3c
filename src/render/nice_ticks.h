#pragma once

#include <string>
#include <vector>

#include "render/stretch.h"

namespace tavrel {

// The values a colour bar from `min` to `max` marks, in increasing order, all within the
// range: 4 to 8 multiples of a "nice" step (1, 2, 2.5 or 5 times a power of ten), preferring
// steps whose labels need fewer decimals, then steps other than 2.5, then about six ticks. Under
// the log stretch: powers of ten (every one, or every 2nd, 3rd, 5th, ... when there are more
// than 8), or 1, 2 and 5 times them, or 1 to 9 times them when the range spans too few
// decades, and the linear choice over a range narrower still (at least two ticks whenever two
// decades lie in the range). A range of one value gives that value; max < min gives none.
// REQUIRES: finite ends; min > 0 for the log stretch.
std::vector<double> NiceTicks(double min, double max, Stretch stretch = Stretch::kLinear);

// The labels of `ticks`: fixed-point numbers with the fewest decimals that tell them apart and
// show each value as it is (the same number of decimals for all, "0.25", "0.50"), or, under the
// log stretch, each with its own fewest ("0.01", "0.1", "1"). Values of 10^7 and more, or below
// 10^-4 and not zero, are written as "2e+07", "1e-05" with the fewest digits that do the same.
std::vector<std::string> TickLabels(const std::vector<double>& ticks,
                                    Stretch stretch = Stretch::kLinear);

}  // namespace tavrel
