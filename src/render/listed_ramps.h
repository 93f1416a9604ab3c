#pragma once

#include <array>

#include "render/color_ramp.h"

namespace tavrel {

// The published tables of two colour maps that are lists of colours, as matplotlib 3.6 ships
// them: turbo (Anton Mikhailov, Google, 2019), a rainbow of even lightness steps, and twilight
// (Bastian Bechtold), a cyclic map whose ends meet, for angles such as aspect.
extern const std::array<RampEntry, 256> kTurboEntries;
extern const std::array<RampEntry, 510> kTwilightEntries;

}  // namespace tavrel
