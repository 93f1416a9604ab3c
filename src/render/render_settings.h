#pragma once

#include <optional>

#include "render/color_ramp.h"
#include "render/value_range.h"

namespace tavrel {

// How grids are painted: over which range, through which ramp.
struct RenderSettings {
  std::optional<ValueRange> range;  // empty: each grid over its own range
  RampSpec ramp = LinearRamp{};
};

}  // namespace tavrel
