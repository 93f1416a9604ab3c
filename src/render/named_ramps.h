#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/color_ramp.h"

namespace tavrel {

// The table of a named colour map (viridis, cividis, magma, inferno, plasma, gray), or null.
const RampTable* FindNamedRamp(std::string_view name);

// The name of the colour map whose table is `table` (FindNamedRamp's), or empty.
std::string_view NamedRampName(const RampTable* table);

// The names FindNamedRamp knows, in the order of NamedRampList.
std::vector<std::string> NamedRampNames();

// The names FindNamedRamp knows, as a message lists them: "viridis, cividis, ...".
std::string NamedRampList();

}  // namespace tavrel
