#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "draw/bitmap.h"
#include "grid/grid.h"
#include "platform/named_values.h"

namespace tavrel {

// How the shade of a cell follows from its slope and aspect (gdaldem's hillshade styles).
enum class ShadeStyle { kStandard, kCombined, kMultidirectional, kIgor };
// How slope and aspect are taken from a cell's 3 x 3 neighbourhood.
enum class SlopeAlgorithm { kHorn, kZevenbergenThorne };
// How the shade darkens the colour picture.
enum class ShadeBlend { kMultiply, kOverlay, kSoftLight, kHsvValue };

// Shaded relief: the light, the shading and how it meets the colours. Defaults as gdaldem's.
struct ShadeOptions {
  double azimuth = 315;         // degrees clockwise from north, where the light comes from
  double altitude = 45;         // degrees above the horizon
  double z_factor = 1;          // vertical exaggeration
  std::optional<double> scale;  // vertical to horizontal units; empty: from the extent
  ShadeStyle style = ShadeStyle::kStandard;
  SlopeAlgorithm algorithm = SlopeAlgorithm::kHorn;
  ShadeBlend blend = ShadeBlend::kMultiply;
  double strength = 1;  // 0: the colours as they are, 1: the blend in full
  bool only = false;    // the grey shade alone, no colours

  bool operator==(const ShadeOptions&) const = default;
};

// The blend tavrel-batch's --hillshade lays over colours when none is named, and its strength:
// soft-light at 0.4. Measured on real elevation models through the named ramps, it keeps the
// map's mean brightness within 13 % of the unshaded colours the bar shows, where multiply in
// full took a third of it. A blend named is laid in full unless a strength is given.
inline constexpr ShadeBlend kDefaultReliefBlend = ShadeBlend::kSoftLight;
inline constexpr double kDefaultReliefStrength = 0.4;

// The words of the styles, slope algorithms and blends, in the order --help lists them.
inline constexpr NamedValue<ShadeStyle> kShadeStyleNames[] = {
    {"standard", ShadeStyle::kStandard},
    {"combined", ShadeStyle::kCombined},
    {"multidirectional", ShadeStyle::kMultidirectional},
    {"igor", ShadeStyle::kIgor}};
inline constexpr NamedValue<SlopeAlgorithm> kSlopeAlgorithmNames[] = {
    {"horn", SlopeAlgorithm::kHorn}, {"zevenbergen-thorne", SlopeAlgorithm::kZevenbergenThorne}};
inline constexpr NamedValue<ShadeBlend> kShadeBlendNames[] = {
    {"multiply", ShadeBlend::kMultiply},
    {"overlay", ShadeBlend::kOverlay},
    {"soft-light", ShadeBlend::kSoftLight},
    {"hsv-value", ShadeBlend::kHsvValue}};

inline const char* ShadeStyleName(ShadeStyle style) { return NameOf(kShadeStyleNames, style); }
inline const char* SlopeAlgorithmName(SlopeAlgorithm algorithm) {
  return NameOf(kSlopeAlgorithmNames, algorithm);
}
inline const char* ShadeBlendName(ShadeBlend blend) { return NameOf(kShadeBlendNames, blend); }

// The scale meant by `auto`: 111120 (metres in a degree) when the extent looks like degrees
// (within +-180 / +-90, a cell smaller than 1 unit), else 1. Without an extent, 1.
double AutoShadeScale(const std::optional<MapExtent>& extent, const GridFormat& format);

// What shading a grid needs: the options, the scale resolved and the grid's cell size.
struct ShadeGeometry {
  double cell_x = 1;  // a cell's width, map units
  double cell_y = 1;  // and height
  double scale = 1;
};
ShadeGeometry GridShadeGeometry(const ShadeOptions& options, const std::optional<MapExtent>& extent,
                                const GridFormat& format);

// A cell's shade, 0 .. 255, or kNoShade for a cell without data.
inline constexpr std::int16_t kNoShade = -1;

// Shades the grid rows first .. first + count - 1 of `view`, whose row 0 is the grid's row
// `view_top`: `format.width` shades a row, written to `out` row after row. A cell's neighbours
// come from the view's rows around it, so the view must hold one row above and below the rows
// shaded wherever the grid has them. As gdaldem's -compute_edges: a neighbour without data counts
// as the cell itself; a neighbour beyond the grid's border is extrapolated from the cell and
// the one opposite (2 a - b), or is the cell when either has no data. A cell without data, or
// missing from a short file, is kNoShade. Values are read as reals, not rounded. Any thread.
void ShadeRows(const GridView& view, int view_top, int grid_height, int first, int count,
               const ShadeOptions& options, const ShadeGeometry& geometry, std::int16_t* out);

// `color` with the shade `shade` (0 .. 255) laid over it as `options` blend it, alpha kept.
Pixel BlendShade(Pixel color, int shade, const ShadeOptions& options);

// Lays a row's shades over its painted pixels: blended, or the grey shade itself when
// options.only. Cells without a shade (no data) keep their pixels.
void ShadePixelRow(Pixel* row, const std::int16_t* shade, int width, const ShadeOptions& options);

// Lays shades over rows of painted pixels exactly as ShadePixelRow does, with a blend that goes
// channel by channel worked out once for every colour byte and shade (64 kB): for a grid or a
// band of it, not a row. Made on one thread, then read on any.
class ShadeBlender {
 public:
  explicit ShadeBlender(const ShadeOptions& options);
  void Row(Pixel* row, const std::int16_t* shade, int width) const;

 private:
  ShadeOptions options_;
  // [shade * 256 + colour byte]; null: no table. Shared with the thread's next blender of the
  // same blend and strength (the next grid or band of a run).
  std::shared_ptr<const std::vector<std::uint8_t>> table_;
};

}  // namespace tavrel
