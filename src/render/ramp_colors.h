#pragma once

#include <memory>

#include "platform/color.h"
#include "render/color_ramp.h"

namespace tavrel {

class ColorFileLookup;  // render/color_file.h

// A ramp's colours over a range of real values: At(t) is the colour at the fraction t of the
// way from the range's min (t = 0, the ramp's start colour) to its max (t = 1, its end colour),
// each channel rounded half to even. A colour file gives the colour of the value
// min + t x (max - min). Read-only once made; any thread.
class RampColors {
 public:
  // min and max in the steps of `scale`, as a colour file's values are placed. REQUIRES: min <=
  // max.
  RampColors(const RampSpec& ramp, double min, double max, const ValueScale& scale = {});
  ~RampColors();
  RampColors(RampColors&&) noexcept;

  // REQUIRES: 0 <= t <= 1.
  ColorValue At(double t) const;

 private:
  RampSpec ramp_;
  double min_;
  double max_;
  std::unique_ptr<const ColorFileLookup> lookup_;  // for a colour file
};

}  // namespace tavrel
