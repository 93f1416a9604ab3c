#include "render/hillshade.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAVREL_AVX2_SHADE 1
#endif

namespace tavrel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRadians = std::numbers::pi / 180;

// Row y of the view as reals, NaN for no data and for cells missing from a short file. `samples`
// (the width) is room for the decoded row, which tells the cells without data; whole samples
// without decimals are their values, others are read again as the file holds them.
void RealRow(const GridView& view, int y, std::int32_t* samples, double* out) {
  const GridFormat& format = view.format();
  const int present = view.DecodeRow(y, samples);
  const bool whole = view.steps().scale.whole() && format.sample_type != SampleType::kFloat32;
  const std::size_t start = std::size_t(y) * std::size_t(format.width);
  int x = 0;
#if defined(__SSE2__)
  if (whole) {
    // Two samples at a time; a 32-bit mask of no data widened to the reals' lanes.
    const __m128i none = _mm_set1_epi32(kNoSample);
    const __m128d nan = _mm_set1_pd(kNaN);
    for (; x + 1 < present; x += 2) {
      const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + x));
      const __m128d missing =
          _mm_castsi128_pd(_mm_shuffle_epi32(_mm_cmpeq_epi32(pair, none), _MM_SHUFFLE(1, 1, 0, 0)));
      _mm_storeu_pd(out + x, _mm_or_pd(_mm_and_pd(missing, nan),
                                       _mm_andnot_pd(missing, _mm_cvtepi32_pd(pair))));
    }
  }
#endif
  for (; x < present; ++x) {
    const std::int32_t sample = samples[x];
    out[x] = sample == kNoSample ? kNaN
             : whole             ? double(sample)
                                 : view.Value(start + std::size_t(x));
  }
  std::fill(out + present, out + format.width, kNaN);
}

// A neighbour beyond the border, from the cell `a` on the border and the one opposite, `b`.
double Extrapolate(double a, double b) { return 2 * a - b; }  // NaN when either is

// The constants of one grid's shading.
struct Light {
  explicit Light(const ShadeOptions& options, const ShadeGeometry& geometry) : options(options) {
    const bool horn = options.algorithm == SlopeAlgorithm::kHorn;
    const double spread = horn ? 8 : 2;
    // North up: a row further down lies further south.
    inv_x = options.z_factor / (spread * geometry.cell_x * geometry.scale);
    inv_y = options.z_factor / (spread * -geometry.cell_y * geometry.scale);
    sin_alt = std::sin(options.altitude * kRadians);
    cos_alt = std::cos(options.altitude * kRadians);
    az = options.azimuth * kRadians;
    sin_az = std::sin(az);
    cos_az = std::cos(az);
  }

  // The differences across the 3 x 3 window w (0 1 2 / 3 4 5 / 6 7 8): east side less west
  // side and south less north, weighted as the slope algorithm weights them. Horn's use every
  // neighbour; Zevenbergen and Thorne's the four beside the centre only.
  void Differences(const double* w, double& east, double& south) const {
    if (options.algorithm == SlopeAlgorithm::kHorn) {
      east = (w[2] + 2 * w[5] + w[8]) - (w[0] + 2 * w[3] + w[6]);
      south = (w[6] + 2 * w[7] + w[8]) - (w[0] + 2 * w[1] + w[2]);
    } else {
      east = w[5] - w[3];
      south = w[7] - w[1];
    }
  }

  // The shade of a window with data from its differences, as a real.
  double Shade(double east, double south) const {
    // The gradient in the map's units, exaggerated: x grows westward-down, y southward.
    const double gx = -east * inv_x;
    const double gy = south * inv_y;
    const double gg = gx * gx + gy * gy;
    switch (options.style) {
      case ShadeStyle::kStandard: {
        const double cang = Incidence(gx, gy, gg);
        return cang <= 0 ? 1 : 1 + 254 * cang;
      }
      case ShadeStyle::kCombined: {
        const double angle = std::acos(std::clamp(Incidence(gx, gy, gg), -1.0, 1.0));
        const double cang =
            1 - angle * std::atan(std::sqrt(gg)) / (std::numbers::pi * std::numbers::pi / 4);
        return cang <= 0 ? 1 : 1 + 254 * cang;
      }
      case ShadeStyle::kMultidirectional: {
        if (gg == 0) return 1 + 254 * sin_alt;
        // Four lights (225, 270, 315 and 360 degrees), each weighted by how square the
        // aspect stands to it.
        const double diagonal = -std::numbers::sqrt2 / 2 * cos_alt;
        const auto lit = [&](double v) { return std::max(0.0, 127 * v); };
        const double l225 = lit(sin_alt + (gx - gy) * diagonal);
        const double l270 = lit(sin_alt - gx * cos_alt);
        const double l315 = lit(sin_alt + (gx + gy) * diagonal);
        const double l360 = lit(sin_alt - gy * cos_alt);
        const double w225 = 0.5 * gg - gx * gy;
        const double w315 = gg - w225;
        const double sum = w225 * l225 + gx * gx * l270 + w315 * l315 + gy * gy * l360;
        return 1 + sum / gg / std::sqrt(1 + gg);
      }
      case ShadeStyle::kIgor: {
        const double slope = std::atan(std::sqrt(gg)) / kRadians;
        // The aspect from the raw differences, whatever the cells' sizes.
        const double aspect = std::atan2(south, -east);
        const double diff = AngleBetween(aspect, std::numbers::pi * 3 / 2 - az);
        const double facing = 1 - diff / std::numbers::pi;
        return 255 * (1 - slope / 90 * facing);
      }
    }
    return 0;
  }

  // The cosine of the angle between the light and the surface's normal.
  double Incidence(double gx, double gy, double gg) const {
    return (sin_alt - cos_alt * (gy * cos_az - gx * sin_az)) / std::sqrt(1 + gg);
  }

  static double AngleBetween(double a, double b) {
    const double turn = 2 * std::numbers::pi;
    const auto norm = [turn](double v) {
      v = std::fmod(v, turn);
      return v < 0 ? v + turn : v;
    };
    double diff = std::abs(norm(a) - norm(b));
    return diff > turn / 2 ? turn - diff : diff;
  }

  const ShadeOptions& options;
  double inv_x, inv_y, sin_alt, cos_alt, az, sin_az, cos_az;
};

// A real shade as a byte would hold it: single precision, rounded half up, clamped.
std::int16_t ShadeByte(double value) {
  const float single = static_cast<float>(value);
  if (!(single > 0)) return 0;
  if (single >= 255) return 255;
  // Above 0 here, so truncation rounds down as floor would, without its cost.
  return static_cast<std::int16_t>(double(single) + 0.5);
}

}  // namespace

double AutoShadeScale(const std::optional<MapExtent>& extent, const GridFormat& format) {
  if (!extent || format.width <= 0 || format.height <= 0) return 1;
  const bool lon = extent->min_x >= -180 && extent->max_x <= 180;
  const bool lat = extent->min_y >= -90 && extent->max_y <= 90;
  const double cell_x = (extent->max_x - extent->min_x) / format.width;
  const double cell_y = (extent->max_y - extent->min_y) / format.height;
  return lon && lat && std::abs(cell_x) < 1 && std::abs(cell_y) < 1 ? 111120 : 1;
}

ShadeGeometry GridShadeGeometry(const ShadeOptions& options, const std::optional<MapExtent>& extent,
                                const GridFormat& format) {
  ShadeGeometry geometry;
  if (extent && format.width > 0 && format.height > 0) {
    const double cell_x = (extent->max_x - extent->min_x) / format.width;
    const double cell_y = (extent->max_y - extent->min_y) / format.height;
    if (cell_x > 0 && cell_y > 0) {
      geometry.cell_x = cell_x;
      geometry.cell_y = cell_y;
    }
  }
  geometry.scale = options.scale.value_or(AutoShadeScale(extent, format));
  return geometry;
}

namespace {

// The window of the cell x of the row `mid` (0 1 2 / 3 4 5 / 6 7 8) on the grid's border or
// beside one: from the rows above and below when there are any (null beyond the grid).
void EdgeWindow(const double* up, const double* mid, const double* down, int width, int x,
                double* win) {
  const int cols[3] = {x - 1, x, x + 1};
  const bool edge_row = (up == nullptr || down == nullptr) && (up || down);
  for (int c = 0; c < 3; ++c) {
    int col = cols[c];
    if (edge_row || (width < 2)) col = std::clamp(col, 0, width - 1);
    const auto cell = [&](const double* row) {
      if (col >= 0 && col < width) return row[col];
      // Beyond the left or right border: from the cell on the border and the next in.
      const int edge = col < 0 ? 0 : width - 1;
      const int inner = col < 0 ? 1 : width - 2;
      return Extrapolate(row[edge], row[inner]);
    };
    const double m = cell(mid);
    win[3 + c] = m;
    if (up && down) {
      win[c] = cell(up);
      win[6 + c] = cell(down);
    } else if (up) {
      win[c] = cell(up);
      win[6 + c] = Extrapolate(m, win[c]);
    } else if (down) {
      win[6 + c] = cell(down);
      win[c] = Extrapolate(m, win[6 + c]);
    } else {
      win[c] = win[6 + c] = m;
    }
  }
}

// The standard style's shade, as a real, of the inner cells x to width - 2 of an inner row, by
// Light's arithmetic in the same order (Light::Shade for the cells left over), into
// real[x .. width - 2]: NaN where the cell or a neighbour the differences use has no data (then
// the cell is shaded one by one). A loop over the row, without a window or a choice per cell.
template <bool kHorn>
void StandardInnerShades(const Light& light, const double* up, const double* mid,
                         const double* down, int width, double* real, int x) {
#if defined(__SSE2__)
  // Two cells at a time: the same operations in the same order, each exactly rounded as the
  // scalar ones are.
  const __m128d two = _mm_set1_pd(2), one = _mm_set1_pd(1), k254 = _mm_set1_pd(254);
  const __m128d sign = _mm_set1_pd(-0.0), zero = _mm_setzero_pd();
  const __m128d v_inv_x = _mm_set1_pd(light.inv_x), v_inv_y = _mm_set1_pd(light.inv_y);
  const __m128d v_sin_alt = _mm_set1_pd(light.sin_alt), v_cos_alt = _mm_set1_pd(light.cos_alt);
  const __m128d v_sin_az = _mm_set1_pd(light.sin_az), v_cos_az = _mm_set1_pd(light.cos_az);
  for (; x + 1 < width - 1; x += 2) {
    const auto at = [x](const double* row, int offset) { return _mm_loadu_pd(row + x + offset); };
    const auto weighted = [&](__m128d a, __m128d b, __m128d c) {
      return _mm_add_pd(_mm_add_pd(a, _mm_mul_pd(two, b)), c);
    };
    __m128d east, south;
    if constexpr (kHorn) {
      east = _mm_sub_pd(weighted(at(up, 1), at(mid, 1), at(down, 1)),
                        weighted(at(up, -1), at(mid, -1), at(down, -1)));
      south = _mm_sub_pd(weighted(at(down, -1), at(down, 0), at(down, 1)),
                         weighted(at(up, -1), at(up, 0), at(up, 1)));
    } else {
      east = _mm_sub_pd(at(mid, 1), at(mid, -1));
      south = _mm_sub_pd(at(down, 0), at(up, 0));
    }
    const __m128d gx = _mm_mul_pd(_mm_xor_pd(east, sign), v_inv_x);
    const __m128d gy = _mm_mul_pd(south, v_inv_y);
    const __m128d gg = _mm_add_pd(_mm_mul_pd(gx, gx), _mm_mul_pd(gy, gy));
    const __m128d toward = _mm_sub_pd(_mm_mul_pd(gy, v_cos_az), _mm_mul_pd(gx, v_sin_az));
    const __m128d cang = _mm_div_pd(_mm_sub_pd(v_sin_alt, _mm_mul_pd(v_cos_alt, toward)),
                                    _mm_sqrt_pd(_mm_add_pd(one, gg)));
    const __m128d dark = _mm_cmple_pd(cang, zero);
    const __m128d lit = _mm_add_pd(one, _mm_mul_pd(k254, cang));
    const __m128d value = _mm_or_pd(_mm_and_pd(dark, one), _mm_andnot_pd(dark, lit));
    const __m128d centre = at(mid, 0);
    _mm_storeu_pd(real + x, _mm_add_pd(value, _mm_sub_pd(centre, centre)));
  }
#endif
  for (; x < width - 1; ++x) {
    double east, south;
    if constexpr (kHorn) {
      east =
          (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
      south = (down[x - 1] + 2 * down[x] + down[x + 1]) - (up[x - 1] + 2 * up[x] + up[x + 1]);
    } else {
      east = mid[x + 1] - mid[x - 1];
      south = down[x] - up[x];
    }
    // NaN stays NaN, and so does a cell without data.
    real[x] = light.Shade(east, south) + (mid[x] - mid[x]);
  }
}

#if defined(TAVREL_AVX2_SHADE)
// StandardInnerShades four cells at a time, for processors with AVX2 (chosen at run time): the
// same operations in the same order, so the same reals (the file is built without contraction
// into fused multiply-adds).
#define TAVREL_AT(row, offset) _mm256_loadu_pd((row) + x + (offset))
#define TAVREL_WEIGHTED(a, b, c) _mm256_add_pd(_mm256_add_pd((a), _mm256_mul_pd(two, (b))), (c))
template <bool kHorn>
__attribute__((target("avx2"))) int StandardInnerShadesAvx2(const Light& light, const double* up,
                                                            const double* mid, const double* down,
                                                            int width, double* real) {
  const __m256d two = _mm256_set1_pd(2), one = _mm256_set1_pd(1), k254 = _mm256_set1_pd(254);
  const __m256d sign = _mm256_set1_pd(-0.0), zero = _mm256_setzero_pd();
  const __m256d v_inv_x = _mm256_set1_pd(light.inv_x), v_inv_y = _mm256_set1_pd(light.inv_y);
  const __m256d v_sin_alt = _mm256_set1_pd(light.sin_alt);
  const __m256d v_cos_alt = _mm256_set1_pd(light.cos_alt);
  const __m256d v_sin_az = _mm256_set1_pd(light.sin_az), v_cos_az = _mm256_set1_pd(light.cos_az);
  int x = 1;
  for (; x + 3 < width - 1; x += 4) {
    __m256d east, south;
    if constexpr (kHorn) {
      east = _mm256_sub_pd(
          TAVREL_WEIGHTED(TAVREL_AT(up, 1), TAVREL_AT(mid, 1), TAVREL_AT(down, 1)),
          TAVREL_WEIGHTED(TAVREL_AT(up, -1), TAVREL_AT(mid, -1), TAVREL_AT(down, -1)));
      south = _mm256_sub_pd(
          TAVREL_WEIGHTED(TAVREL_AT(down, -1), TAVREL_AT(down, 0), TAVREL_AT(down, 1)),
          TAVREL_WEIGHTED(TAVREL_AT(up, -1), TAVREL_AT(up, 0), TAVREL_AT(up, 1)));
    } else {
      east = _mm256_sub_pd(TAVREL_AT(mid, 1), TAVREL_AT(mid, -1));
      south = _mm256_sub_pd(TAVREL_AT(down, 0), TAVREL_AT(up, 0));
    }
    const __m256d gx = _mm256_mul_pd(_mm256_xor_pd(east, sign), v_inv_x);
    const __m256d gy = _mm256_mul_pd(south, v_inv_y);
    const __m256d gg = _mm256_add_pd(_mm256_mul_pd(gx, gx), _mm256_mul_pd(gy, gy));
    const __m256d toward = _mm256_sub_pd(_mm256_mul_pd(gy, v_cos_az), _mm256_mul_pd(gx, v_sin_az));
    const __m256d cang = _mm256_div_pd(_mm256_sub_pd(v_sin_alt, _mm256_mul_pd(v_cos_alt, toward)),
                                       _mm256_sqrt_pd(_mm256_add_pd(one, gg)));
    const __m256d dark = _mm256_cmp_pd(cang, zero, _CMP_LE_OQ);
    const __m256d lit = _mm256_add_pd(one, _mm256_mul_pd(k254, cang));
    const __m256d value = _mm256_blendv_pd(lit, one, dark);
    const __m256d centre = TAVREL_AT(mid, 0);
    _mm256_storeu_pd(real + x, _mm256_add_pd(value, _mm256_sub_pd(centre, centre)));
  }
  return x;
}
#undef TAVREL_AT
#undef TAVREL_WEIGHTED

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Shades the row `mid` between `up` and `down` (null beyond the grid) into `shades`; `real`:
// room for a row of reals.
void ShadeRow(const Light& light, const double* up, const double* mid, const double* down,
              int width, std::int16_t* shades, double* real) {
  const auto shade = [&](int x, double* win) {
    double east, south;
    light.Differences(win, east, south);
    // A neighbour without data counts as the cell itself. Only one that the differences use
    // makes them NaN, and only then do they change.
    if (std::isnan(east) || std::isnan(south)) {
      const double centre = mid[x];
      for (int k = 0; k < 9; ++k) {
        if (std::isnan(win[k])) win[k] = centre;
      }
      light.Differences(win, east, south);
    }
    shades[x] = ShadeByte(light.Shade(east, south));
  };
  const bool inner_rows = up && down && width >= 3;
  const auto one = [&](int x) {
    if (std::isnan(mid[x])) {
      shades[x] = kNoShade;
      return;
    }
    double win[9];
    if (inner_rows && x > 0 && x < width - 1) {
      // Most cells: all eight neighbours inside the grid.
      for (int c = 0; c < 3; ++c) {
        win[c] = up[x - 1 + c];
        win[3 + c] = mid[x - 1 + c];
        win[6 + c] = down[x - 1 + c];
      }
    } else {
      EdgeWindow(up, mid, down, width, x, win);
    }
    shade(x, win);
  };
  if (!inner_rows || light.options.style != ShadeStyle::kStandard) {
    for (int x = 0; x < width; ++x) one(x);
    return;
  }
  // The standard style's inner cells all at once; the border cells, and cells beside no data,
  // one by one.
  const bool horn = light.options.algorithm == SlopeAlgorithm::kHorn;
  int x = 1;
#if defined(TAVREL_AVX2_SHADE)
  if (HasAvx2()) {
    x = horn ? StandardInnerShadesAvx2<true>(light, up, mid, down, width, real)
             : StandardInnerShadesAvx2<false>(light, up, mid, down, width, real);
  }
#endif
  if (horn) {
    StandardInnerShades<true>(light, up, mid, down, width, real, x);
  } else {
    StandardInnerShades<false>(light, up, mid, down, width, real, x);
  }
  one(0);
  const auto each = [&](int x) {
    if (std::isnan(real[x])) {
      one(x);
    } else {
      shades[x] = ShadeByte(real[x]);
    }
  };
  x = 1;
#if defined(__SSE2__)
  // Four cells at a time, as ShadeByte rounds them: through single precision, clamped to 0 ..
  // 255, then half up. A group holding NaN goes cell by cell.
  const __m128d low = _mm_setzero_pd(), high = _mm_set1_pd(255), half = _mm_set1_pd(0.5);
  const auto bytes = [&](__m128d v) {
    const __m128d single = _mm_cvtps_pd(_mm_cvtpd_ps(v));
    return _mm_cvttpd_epi32(_mm_add_pd(_mm_max_pd(_mm_min_pd(single, high), low), half));
  };
  for (; x + 3 < width - 1; x += 4) {
    const __m128d a = _mm_loadu_pd(real + x), b = _mm_loadu_pd(real + x + 2);
    if (_mm_movemask_pd(_mm_or_pd(_mm_cmpunord_pd(a, a), _mm_cmpunord_pd(b, b)))) {
      for (int k = 0; k < 4; ++k) each(x + k);
      continue;
    }
    const __m128i four =
        _mm_packs_epi32(_mm_unpacklo_epi64(bytes(a), bytes(b)), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(shades + x), four);
  }
#endif
  for (; x < width - 1; ++x) each(x);
  one(width - 1);
}

}  // namespace

void ShadeRows(const GridView& view, int view_top, int grid_height, int first, int count,
               const ShadeOptions& options, const ShadeGeometry& geometry, std::int16_t* out) {
  const int width = view.format().width;
  if (count <= 0 || width <= 0) return;
  const Light light(options, geometry);
  // Three rows of reals roll down the grid, grid row y in slot y % 3: the row shaded and the
  // ones above and below it. Rows beyond the grid are null.
  const std::size_t w = std::size_t(width);
  std::vector<double> reals(4 * w);  // the fourth: the row's shades as reals
  std::vector<std::int32_t> samples(w);
  const auto load = [&](int y) -> const double* {
    if (y < 0 || y >= grid_height) return nullptr;
    double* row = &reals[std::size_t(y % 3) * w];
    RealRow(view, y - view_top, samples.data(), row);
    return row;
  };
  const double* up = load(first - 1);
  const double* mid = load(first);
  for (int y = first; y < first + count; ++y) {
    const double* down = load(y + 1);
    ShadeRow(light, up, mid, down, width, out + std::size_t(y - first) * w, &reals[3 * w]);
    up = mid;
    mid = down;
  }
}

namespace {

double Channel(double c, double s, ShadeBlend blend) {
  switch (blend) {
    case ShadeBlend::kMultiply:
      return c * s;
    case ShadeBlend::kOverlay:
      return c < 0.5 ? 2 * c * s : 1 - 2 * (1 - c) * (1 - s);
    case ShadeBlend::kSoftLight:
      return (1 - 2 * s) * c * c + 2 * s * c;
    case ShadeBlend::kHsvValue:
      return c;  // done on the whole colour
  }
  return c;
}

// v (0 .. 1) as a byte, rounded half up and clamped. Truncation stands for floor: below 0 both
// clamp to 0.
std::uint32_t ToByte(double v) {
  const double scaled = v * 255 + 0.5;
  if (!(scaled > 0)) return 0;
  return scaled >= 255 ? 255 : static_cast<std::uint32_t>(scaled);
}

// A channel c (0 .. 1) under the shade s (0 .. 1) in a blend that goes channel by channel, mixed
// by the strength, as a byte.
std::uint32_t BlendedChannel(double c, double s, const ShadeOptions& options) {
  return ToByte(c + options.strength * (Channel(c, s, options.blend) - c));
}

}  // namespace

Pixel BlendShade(Pixel color, int shade, const ShadeOptions& options) {
  const double s = shade / 255.0;
  double c[3] = {((color >> 16) & 0xff) / 255.0, ((color >> 8) & 0xff) / 255.0,
                 (color & 0xff) / 255.0};
  std::uint32_t out = color & 0xff000000u;
  if (options.blend != ShadeBlend::kHsvValue) {
    for (int i = 0; i < 3; ++i) out |= BlendedChannel(c[i], s, options) << (16 - 8 * i);
    return out;
  }
  // Hue and saturation kept, the value (the greatest channel) made the shade's.
  const double value = std::max({c[0], c[1], c[2]});
  const double k = options.strength;
  for (int i = 0; i < 3; ++i) {
    const double b = value > 0 ? c[i] * s / value : s;
    out |= ToByte(c[i] + k * (b - c[i])) << (16 - 8 * i);
  }
  return out;
}

void ShadePixelRow(Pixel* row, const std::int16_t* shade, int width, const ShadeOptions& options) {
  for (int x = 0; x < width; ++x) {
    const int s = shade[x];
    if (s == kNoShade) continue;
    row[x] = options.only ? (row[x] & 0xff000000u) | (std::uint32_t(s) * 0x010101u)
                          : BlendShade(row[x], s, options);
  }
}

ShadeBlender::ShadeBlender(const ShadeOptions& options) : options_(options) {
  // The grey shade needs no table, and the value blend takes the whole colour.
  if (options.only || options.blend == ShadeBlend::kHsvValue) return;
  struct Last {
    ShadeBlend blend;
    double strength;
    std::shared_ptr<const std::vector<std::uint8_t>> table;
  };
  thread_local Last last{};
  if (last.table && last.blend == options.blend && last.strength == options.strength) {
    table_ = last.table;
    return;
  }
  auto table = std::make_shared<std::vector<std::uint8_t>>(256 * 256);
  for (int shade = 0; shade < 256; ++shade) {
    for (int c = 0; c < 256; ++c) {
      // BlendShade's arithmetic for one channel.
      (*table)[std::size_t(shade) * 256 + std::size_t(c)] =
          std::uint8_t(BlendedChannel(c / 255.0, shade / 255.0, options));
    }
  }
  table_ = table;
  last = {options.blend, options.strength, table_};
}

void ShadeBlender::Row(Pixel* row, const std::int16_t* shade, int width) const {
  if (!table_) {
    ShadePixelRow(row, shade, width, options_);
    return;
  }
  const std::uint8_t* table = table_->data();
  for (int x = 0; x < width; ++x) {
    const int s = shade[x];
    if (s == kNoShade) continue;
    const std::uint8_t* blend = table + std::size_t(s) * 256;
    const Pixel p = row[x];
    row[x] = (p & 0xff000000u) | Pixel(blend[(p >> 16) & 0xff]) << 16 |
             Pixel(blend[(p >> 8) & 0xff]) << 8 | Pixel(blend[p & 0xff]);
  }
}

}  // namespace tavrel
