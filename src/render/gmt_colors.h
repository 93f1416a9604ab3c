#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "platform/color.h"

namespace tavrel {

// A colour as a GMT colour palette holds it: red, green, blue from 0 to 1, the same colour as
// hue (degrees), saturation and value, as given or converted, and its opacity (0: a slice GMT
// leaves unpainted, "-"). Channels are kept as reals, so that colours between two are GMT's.
struct PaletteColor {
  std::array<double, 3> rgb{};
  std::array<double, 3> hsv{};
  double alpha = 1;
};

// How a palette's COLOR_MODEL line says its colours are written and blended.
enum class PaletteModel {
  kRgb,   // three numbers are red, green, blue (0-255)
  kHsv,   // three numbers are hue, saturation, value
  kCmyk,  // four numbers are cyan, magenta, yellow, black (0-100)
};

// One colour of a GMT palette, as GMT reads one: a single word (a GMT colour name in any case,
// R/G/B, #RRGGBB, a grey level, H-S-V, C/M/Y/K, "-" for unpainted, any of them but "-" with
// "@T", T percent transparent), or `numbers` of three (four for CMYK) the model reads.
// None when the words are no colour.
std::optional<PaletteColor> ParseGmtColor(std::span<const std::string_view> words,
                                          PaletteModel model);

// The colour of one of GMT's colour names (X11's, and GMT's own darkbrown, darkyellow,
// lightbrown, lightmagenta, lightorange, lightred), in any case.
std::optional<ColorValue> FindGmtColorName(std::string_view name);

// The colour the fraction `f` (0 to 1) of the way from `low` to `high`, as GMT blends them:
// each channel linearly, in hue, saturation and value when `hsv` (the palette's model says
// so), else in red, green, blue; then rounded to bytes half to even.
ColorValue BlendPaletteColors(const PaletteColor& low, const PaletteColor& high, double f,
                              bool hsv);

// A palette colour as bytes.
ColorValue PaletteColorValue(const PaletteColor& color);

}  // namespace tavrel
