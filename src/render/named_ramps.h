#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "render/color_ramp.h"

namespace tavrel {

// The table of a named colour map, or null: matplotlib's name for it (viridis, RdBu, twilight,
// ...; exact, in any case matplotlib writes it), or NAME_r for the map NAME reversed, a table of
// its own. Any thread; the tables live as long as the program.
const RampTable* FindNamedRamp(std::string_view name);

// The name of the colour map whose table is `table` (FindNamedRamp's), or empty.
std::string_view NamedRampName(const RampTable* table);

// The names FindNamedRamp knows: the maps, then each reversed (viridis, ..., viridis_r, ...).
std::vector<std::string> NamedRampNames();

// The maps' names as a message or --help lists them: "viridis, cividis, ..., twilight; NAME_r
// runs any of them the other way", broken into lines of at most `line_width` characters ("\n"
// between them; 0: one line).
std::string NamedRampList(std::size_t line_width = 0);

}  // namespace tavrel
