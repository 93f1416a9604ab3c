#pragma once

#include <cstdint>

#include "grid/value_range.h"
#include "render/color_ramp.h"

namespace tavrel {

// The fewest steps a real range is painted in, ramp permitting: more than any ramp of ours has
// colours along it, so that every colour it has shows.
inline constexpr std::int64_t kRealSteps = 1000;

// How many steps along `ramp` it takes for no channel to change by more than one level from a
// step to the next: the largest change of a channel for the two colours; the sum over the
// neighbouring entries of a colour map or a colour file (in its order) of their largest change,
// each at least 1.
std::int64_t RampResolution(const RampSpec& ramp);

// A real range in the steps it is painted in: `range` in units of `scale`.
struct ScaledRange {
  ValueScale scale;
  ValueRange range;
};

// The steps real values of `range` are painted in, and the range in them: steps of 10^-d, d the
// fewest decimals (at least `least_decimals` when it is above 0, within kLeastRealDecimals to
// kMostRealDecimals) that
// give the range (taken as 1 wide when it is narrower, or inverted) at least kRealSteps or
// RampResolution(ramp) steps, whichever is more, but whole values rather than coarser steps
// while they are no more than a table holds whole (ColorTable::kWholeTable), and while its ends
// stay below 2^53 steps from zero;
// the origin 0 while both ends lie within 10^9 steps of zero, else the minimum's step. The
// minimum's step is the one a float32 sample of it is placed in (ScaledSample), the maximum's
// the step it ends: so a range whose ends have no more decimals than d is held exactly. Throws
// RangeError for ends that are not finite, or a range that leaves 32 bits in those steps (one
// whose given decimals are too many for its width).
ScaledRange RealPaintScale(const RealRange& range, int least_decimals, const RampSpec& ramp);

}  // namespace tavrel
