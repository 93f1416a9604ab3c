#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/color.h"

namespace tavrel {

// One colour as the command line's colour options and gdaldem's and QGIS's colour files take
// it: six hexadecimal digits RRGGBB, with or without a '#' in front (either case: "FF8000",
// "#ff8000"), or one of gdaldem's colour names (FindColorName). Opaque; none for other text.
std::optional<ColorValue> ParseColorText(std::string_view text);

// Whether `text` is six hexadecimal digits, with or without a '#' in front.
bool IsHexColorText(std::string_view text);

// The colour of one of gdaldem's colour names, in any case: white, black, red, green, blue,
// yellow, magenta, cyan, aqua, grey, gray, orange, brown, purple, violet, indigo (its values).
std::optional<ColorValue> FindColorName(std::string_view name);

// What a message asks for in place of a text that is not a colour: "six hexadecimal digits
// RRGGBB (or #RRGGBB), such as FF0000, or a colour name: white, black, ... or indigo".
std::string ColorTextChoices();

}  // namespace tavrel
