#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/format.h"  // ValueTextForMessage

namespace tavrel {

// Converts `text` to a signed 32-bit integer, strictly: leading blanks (space only), then either
// an optional "+" or "-" and decimal digits within -2147483648..2147483647, or a prefix "$",
// "x", "X", "0x" or "0X" and hexadecimal digits of at most 32 bits taken as a signed number
// ("$FFFFFFFF" is -1). The digits run to the end of the text. Anything else throws
// ConvertError "'<text>' is not a valid integer value" (text as ValueTextForMessage shows it).
std::int32_t StrToInt(std::string_view text);

// The same rule without throwing: empty when `text` does not convert.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// A whole number of decimal digits only (no sign, no blanks) from min to max; empty for
// anything else. The one parser of the command line's numbers.
std::optional<int> ParseBoundedInt(std::string_view text, int min, int max);

// The value of a hexadecimal digit in either case, or -1.
int HexDigit(char c);

}  // namespace tavrel
