#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

#include "grid/value_range.h"
#include "platform/color.h"
#include "platform/errors.h"

namespace tavrel {

// Start red, green, blue, then end red, green, blue.
using ColorPair = std::array<std::uint8_t, 6>;

// The window's ramp: a straight line from a start colour to an end colour.
struct LinearRamp {
  ColorPair colors{};
};

// One entry of a colour map: red, green, blue from 0 to 1.
using RampEntry = std::array<double, 3>;

// A colour map's entries, first to last, evenly spaced along it: at least two (256 for most;
// render/named_ramps.h has them).
using RampTable = std::vector<RampEntry>;

// A colour map's table, from its first entry to its last or, reversed, the other way.
// Entry i of a colour table of `count` values is the map at t = (i + 1) / count, interpolated
// linearly between its neighbouring entries, each channel rounded half to even: as for the
// window's ramp, the last entry is the map's end.
struct TableRamp {
  const RampTable* table = nullptr;
  bool reversed = false;
};

// The colour of a colour map at `position` among its entries (0 to size - 1, the map's first
// entry at 0 however it runs), interpolated linearly between its neighbouring entries, each
// channel rounded half to even. REQUIRES: 0 <= position <= size - 1.
ColorValue TableRampColor(const TableRamp& ramp, double position);

class ColorFile;  // render/color_file.h

// How a colour file's entries colour the values between them.
enum class ColorFileMode {
  kInterpolate,  // linearly between the neighbouring entries
  kExact,        // only a value equal to an entry is coloured; any other is transparent black
  kNearest,      // the colour of the nearest entry
  kDiscrete,     // the colour of the first entry at or above the value (QGIS's classes)
};

// A colour file's entries. Entry i of a table is the file's colour at the value min + i itself;
// its table has an entry for every value of the range, max included.
struct ColorFileRamp {
  std::shared_ptr<const ColorFile> file;
  ColorFileMode mode = ColorFileMode::kInterpolate;
};

// What a colour table is made from. A new kind of ramp is one more alternative here, with its
// entries in StartRamp.
using RampSpec = std::variant<LinearRamp, TableRamp, ColorFileRamp>;

// Whether a ramp's colours can be other than opaque.
bool RampHasAlpha(const RampSpec& ramp);

// Whether a table of `ramp` has an entry of its own for the range's top value: a colour file
// colours each value, max included; a ramp's table of min..max has max - min entries, and max
// takes the last of them.
bool RampCoversTop(const RampSpec& ramp);

// Throws RangeError, naming the range, when max - min leaves 32-bit arithmetic or would need
// a table of 2^29 entries or more.
void CheckColorRange(std::int32_t min, std::int32_t max);

// The entries of the linear ramp of `count` values, one after another: entry i is the start
// colour plus (i + 1) steps of (end - start) / count, by repeated addition, each channel
// rounded half to even, so entry count - 1 is the end colour. No table is held.
// REQUIRES: count > 0.
class RampWalk {
 public:
  RampWalk(std::int32_t count, const ColorPair& colors);
  // The next entry: entry 0 first.
  ColorValue Next();

 private:
  double step_[3];
  double acc_[3];
};

// The entries of `ramp` for the table of `range`: each call gives the next one, entry 0 first,
// for the values from range.min on. REQUIRES: the table has entries (max > min, or max = min
// for a ramp that covers its top). The range is in the steps of `scale` (a colour file's values
// are placed so).
std::function<ColorValue()> StartRamp(const RampSpec& ramp, const ValueRange& range,
                                      const ValueScale& scale = {});

}  // namespace tavrel
