/*
 * Checks hillshading against answers reached by another route: the geometry of a tilted plane, the
 * gdaldem tool, the written blend formulas and Qt's HSV conversion. Heights start as floats, are
 * packed into bytes and wrapped in a GridView; ShadeRows turns that view into one 16-bit shade a
 * cell, with kNoShade marking a hole. PlaneShade supplies the expected shade both for those raw
 * shades and for a grid painted through RenderGrid. The blend tests skip the grid and work on
 * pixels, first holding BlendShade to its formulas and then using it as the yardstick for
 * ShadeBlender. The last test covers the choice of scale between map units and heights.
 */
#include "render/hillshade.h"

#include <gtest/gtest.h>

#include <QColor>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "render/grid_renderer.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;

// Multiplying by this turns degrees into radians, dividing by it turns radians into degrees; both
// are used below.
constexpr double kDeg = std::numbers::pi / 180;

// A little-endian float32 grid of `values` (NaN: no data) as a view's bytes.
std::vector<std::byte> FloatBytes(const std::vector<float>& values) {
  // The copy keeps the host's own byte order, so these bytes match FloatFormat's little-endian
  // samples on a little-endian host.
  std::vector<std::byte> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Leaves the no-data value unset, so a hole in such a grid has to be NaN. Tests that mark holes
// with a number set no_data on the result before they build the view.
GridFormat FloatFormat(int width, int height) {
  return {width,
          height,
          SampleType::kFloat32,
          ByteOrder::kLittleEndian,
          std::nullopt,
          SampleStorage::kBinary};
}

std::vector<std::int16_t> ShadeWhole(const std::vector<float>& values, int width, int height,
                                     const ShadeOptions& options, const ShadeGeometry& geometry) {
  // The values must fill width x height cells, since the output gets one shade for each value and
  // the view is told the grid's size separately.
  const std::vector<std::byte> bytes = FloatBytes(values);
  const GridView view(FloatFormat(width, height), bytes.data(), bytes.size());
  std::vector<std::int16_t> out(values.size());
  ShadeRows(view, 0, height, 0, height, options, geometry, out.data());
  return out;
}

// The shade of a plane whose height grows by hx a map unit eastward and hy northward, from the
// geometry of its normal and the light (not from the gradient formulas shaded with).
double PlaneShade(double hx, double hy, const ShadeOptions& o) {
  // The upward normal of a plane rising by hx and hy is (-hx, -hy, 1), scaled to length one. For
  // hx = 1, hy = 0 it is (-0.707, 0, 0.707); light from azimuth 270 at altitude 45 has that same
  // direction, so the incidence is 1 and the standard shade 255.
  const double norm = std::sqrt(1 + hx * hx + hy * hy);
  const double n[3] = {-hx / norm, -hy / norm, 1 / norm};
  const auto incidence = [&](double azimuth) {
    // Azimuth runs clockwise from north, so its sine gives the east component and its cosine the
    // north one, the reverse of the usual mathematical angle.
    const double l[3] = {std::sin(azimuth * kDeg) * std::cos(o.altitude * kDeg),
                         std::cos(azimuth * kDeg) * std::cos(o.altitude * kDeg),
                         std::sin(o.altitude * kDeg)};
    return n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
  };
  const double slope = std::atan(std::hypot(hx, hy));  // radians
  // East goes first into atan2 to get a compass angle. The result lies in -180 .. 180: a plane
  // rising eastward (hx = 1, hy = 0) faces west and gives -90, not 270.
  const double facing = std::atan2(-hx, -hy) / kDeg;   // compass degrees the plane faces
  const auto turn_between = [](double a, double b) {   // degrees, 0 .. 180
    // The fold lets facing's negative angles be compared with azimuths of 0 .. 360: -90 against
    // 315 differs by 405, which leaves 45.
    const double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
  };
  switch (o.style) {
    case ShadeStyle::kStandard: {
      // A surface turned away from the light stops at 1, not 0, so the standard shade spans 1 ..
      // 255.
      const double c = incidence(o.azimuth);
      return c <= 0 ? 1 : 1 + 254 * c;
    }
    case ShadeStyle::kCombined: {
      // The angle of incidence and the slope are both in radians, and their product is measured
      // against a right angle squared, pi x pi / 4. A flat plane therefore gets 255 wherever the
      // light stands, and only ground that is both steep and turned from the light gets dark.
      const double c =
          1 - std::acos(incidence(o.azimuth)) * slope / (std::numbers::pi * std::numbers::pi / 4);
      return c <= 0 ? 1 : 1 + 254 * c;
    }
    case ShadeStyle::kMultidirectional: {
      // A flat plane faces nowhere, so facing means nothing here. The value returned is also what
      // the loop would reach, because its four weights add up to 2 and 2 x 127 is 254.
      if (slope == 0) return 1 + 254 * std::sin(o.altitude * kDeg);
      double sum = 0;
      // The four directions are fixed, so the options' azimuth has no effect on this style. Each
      // light counts by the squared cosine of its turn from the facing: a plane facing 270 weighs
      // 270 by 1, 225 and 315 by a half and 360 by 0.
      for (double d : {225.0, 270.0, 315.0, 360.0}) {
        const double w = std::pow(std::cos((facing - d) * kDeg), 2);
        sum += w * 127 * std::max(0.0, incidence(d));
      }
      return 1 + sum;
    }
    case ShadeStyle::kIgor: {
      // Darkest facing away from the light, by the steepness.
      const double away = turn_between(facing, o.azimuth) / 180;
      // The altitude plays no part. A 45 degree slope facing west under light from azimuth 90 is
      // turned fully away, so away is 1 and the shade 255 x (1 - 45 / 90) = 127.5; facing the
      // light, the same slope stays at 255.
      return 255 * (1 - slope / kDeg / 90 * (slope == 0 ? 0 : away));
    }
  }
  return 0;
}

// Both slope algorithms find a plane's gradient exactly, so one expected shade serves both of them
// and each cell outside the corners.
TEST(Hillshade, PlanesMatchTheirGeometryBordersIncluded) {
  constexpr int kW = 7, kH = 6;
  const struct {
    double a, b;  // height a cell east, a cell north
  } kPlanes[] = {{0, 0}, {3, 0}, {0, -2}, {1.5, 2.5}, {-40, 10}, {0.2, -0.7}};
  const ShadeStyle kStyles[] = {ShadeStyle::kStandard, ShadeStyle::kCombined,
                                ShadeStyle::kMultidirectional, ShadeStyle::kIgor};
  const SlopeAlgorithm kAlgorithms[] = {SlopeAlgorithm::kHorn, SlopeAlgorithm::kZevenbergenThorne};
  const struct {
    double azimuth, altitude, z;
  } kLights[] = {{315, 45, 1}, {90, 30, 2}, {200, 60, 0.5}};
  for (const auto& plane : kPlanes) {
    std::vector<float> values;
    for (int y = 0; y < kH; ++y) {
      // Rows run from north to south, so a height that grows by b northward falls by b with each
      // row.
      for (int x = 0; x < kW; ++x) values.push_back(float(100 + plane.a * x - plane.b * y));
    }
    for (ShadeStyle style : kStyles) {
      for (SlopeAlgorithm algorithm : kAlgorithms) {
        for (const auto& light : kLights) {
          ShadeOptions options;
          options.style = style;
          options.algorithm = algorithm;
          options.azimuth = light.azimuth;
          options.altitude = light.altitude;
          options.z_factor = light.z;
          // Square cells for igor, whose aspect ignores the cells' shape.
          const ShadeGeometry geometry{2, style == ShadeStyle::kIgor ? 2.0 : 3.0, 1.5};
          SCOPED_TRACE(::testing::Message()
                       << "plane " << plane.a << "," << plane.b << " " << ShadeStyleName(style)
                       << " " << SlopeAlgorithmName(algorithm) << " az " << light.azimuth);
          // Height differences are raised by the z factor, then divided by the cell's size and by
          // the scale. With z 1, a rise of 3 a cell over cells 2 wide at scale 1.5 is a slope of
          // 1. Cells of unequal sides, used for the styles other than igor, would expose swapped
          // axes.
          const double hx = light.z * plane.a / geometry.cell_x / geometry.scale;
          const double hy = light.z * plane.b / geometry.cell_y / geometry.scale;
          const double want = PlaneShade(hx, hy, options);
          const std::vector<std::int16_t> got = ShadeWhole(values, kW, kH, options, geometry);
          for (std::size_t k = 0; k < got.size(); ++k) {
            // A corner's row above or below is extrapolated down its own column alone, as
            // gdaldem does, so its gradient across is halved: not the plane's.
            const bool corner =
                (k % kW == 0 || k % kW == kW - 1) && (k / kW == 0 || k / kW == kH - 1);
            if (corner) continue;
            // The expected shade is left unrounded while the computed one is whole, so rounding
            // alone can take up half of this tolerance.
            ASSERT_NEAR(got[k], want, 1.0) << "cell " << k % kW << "," << k / kW;
          }
        }
      }
    }
  }
}

// Holes: a cell without data has no shade, its neighbours take it as their own height; a step
// lit from the west is bright on nothing and dark behind it only where it drops.
TEST(Hillshade, NoDataCellsAreUnshadedAndTheirNeighboursShadedFromWhatTheyHave) {
  constexpr int kW = 6, kH = 5;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> values(kW * kH, 50);
  // The hole sits in the interior, so it has eight neighbours that must do without it. Taking
  // their own height of 50 in its place leaves them level.
  values[2 * kW + 2] = nan;
  ShadeOptions options;
  const std::vector<std::int16_t> got = ShadeWhole(values, kW, kH, options, {});
  // Rests on the default options shading level ground by the sine of a 45 degree altitude: 1 + 254
  // x 0.7071 is 180.6, which rounds to 181.
  const auto flat = static_cast<std::int16_t>(std::floor(1 + 254 * std::sin(45 * kDeg) + 0.5));
  for (int k = 0; k < kW * kH; ++k) {
    EXPECT_EQ(got[std::size_t(k)], k == 2 * kW + 2 ? kNoShade : flat) << k;
  }
}

// Peer: gdaldem on the same grid, described by a VRT. Reads the bytes gdaldem wrote.
std::string RunCommand(const std::string& command) {
  // Returns the failed command itself, so that the assertion comparing the result with an empty
  // string prints what was run.
  return std::system(command.c_str()) == 0 ? "" : command;
}

TEST(Hillshade, AgreesWithGdaldemWithinOneEverywhere) {
  if (std::system("gdalinfo --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GDAL's gdaldem is not installed";
  }
  constexpr int kW = 61, kH = 47;
  const float kNoData = -9999;
  // Terrain: a cone, ridges, a step and holes, reaching the borders.
  std::vector<float> values;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      double h =
          300 - 6 * std::hypot(x - 20.0, y - 18.0) + 40 * std::sin(x * 0.4) * std::cos(y * 0.3);
      if (x > 45) h += 80;
      // A block of 4 x 3 cells in the interior and single cells on the left, bottom and top
      // borders, so that missing neighbours meet the extrapolated edges too.
      const bool hole = (x >= 30 && x < 34 && y >= 10 && y < 13) || (x == 0 && y == 20) ||
                        (y == kH - 1 && x == 9) || (x == 50 && y == 0);
      values.push_back(hole ? kNoData : float(h));
    }
  }
  // The scale is kept as text because it goes into gdaldem's command line as it stands and is also
  // compared with the scale GridShadeGeometry picks from the extent.
  const struct {
    const char* name;
    MapExtent extent;
    const char* scale;
  } kExtents[] = {
      {"projected", {500000, 500000 + kW * 30.0, 4100000, 4100000 + kH * 25.0}, "1"},
      {"geographic", {10, 10 + kW * 0.001, 45, 45 + kH * 0.0008}, "111120"},
  };
  for (const auto& place : kExtents) {
    TempDir dir;
    const std::vector<std::byte> bytes = FloatBytes(values);
    testing::WriteFileBytes(dir.File("g.img"),
                            std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    char vrt[1024];
    // Describes the raw file to GDAL: the origin is the north-west corner, the row step is
    // negative because rows run south, and a line takes 4 x 61 = 244 bytes. Seventeen significant
    // digits carry the doubles over unchanged. The no-data value written here has to stay equal to
    // kNoData.
    std::snprintf(vrt, sizeof vrt,
                  "<VRTDataset rasterXSize=\"%d\" rasterYSize=\"%d\">"
                  "<GeoTransform>%.17g, %.17g, 0, %.17g, 0, %.17g</GeoTransform>"
                  "<VRTRasterBand dataType=\"Float32\" band=\"1\" subClass=\"VRTRawRasterBand\">"
                  "<NoDataValue>-9999</NoDataValue>"
                  "<SourceFilename relativetoVRT=\"1\">g.img</SourceFilename>"
                  "<ImageOffset>0</ImageOffset><PixelOffset>4</PixelOffset>"
                  "<LineOffset>%d</LineOffset><ByteOrder>LSB</ByteOrder>"
                  "</VRTRasterBand></VRTDataset>",
                  kW, kH, place.extent.min_x, (place.extent.max_x - place.extent.min_x) / kW,
                  place.extent.max_y, -(place.extent.max_y - place.extent.min_y) / kH, 4 * kW);
    testing::WriteFileBytes(dir.File("g.vrt"), vrt);
    GridFormat format = FloatFormat(kW, kH);
    format.no_data = kNoData;
    const GridView view(format, bytes.data(), bytes.size());
    const struct {
      ShadeStyle style;
      const char* flag;
    } kStyles[] = {{ShadeStyle::kStandard, ""},
                   {ShadeStyle::kCombined, "-combined"},
                   {ShadeStyle::kMultidirectional, "-multidirectional"},
                   {ShadeStyle::kIgor, "-igor"}};
    for (const auto& style : kStyles) {
      for (SlopeAlgorithm algorithm : {SlopeAlgorithm::kHorn, SlopeAlgorithm::kZevenbergenThorne}) {
        ShadeOptions options;
        options.style = style.style;
        options.algorithm = algorithm;
        options.azimuth = 280;
        options.altitude = 35;
        options.z_factor = 1.5;
        SCOPED_TRACE(::testing::Message() << place.name << " " << ShadeStyleName(style.style) << " "
                                          << SlopeAlgorithmName(algorithm));
        // The numbers here must match the options set above. gdaldem refuses -alt with -igor and
        // -az with -multidirectional, so each is left out where its style has no use for it.
        // -compute_edges makes it shade the borders as well, and ENVI output puts the bare cell
        // bytes in s.raw.
        const std::string command =
            std::string("gdaldem hillshade -q -compute_edges -of ENVI -z 1.5 ") +
            (style.style == ShadeStyle::kIgor ? "" : "-alt 35 ") +
            (style.style == ShadeStyle::kMultidirectional ? "" : "-az 280 ") + style.flag +
            " -alg " + (algorithm == SlopeAlgorithm::kHorn ? "Horn" : "ZevenbergenThorne") +
            " -s " + place.scale + " " + dir.File("g.vrt") + " " + dir.File("s.raw");
        ASSERT_EQ(RunCommand(command), "");
        const std::string peer = testing::ReadFileBytes(dir.File("s.raw"));
        // One byte a cell and no header, 61 x 47 = 2867 in all, is what lets byte k be compared
        // with shade k below.
        ASSERT_EQ(peer.size(), std::size_t(kW * kH));
        const ShadeGeometry geometry = GridShadeGeometry(options, place.extent, format);
        ASSERT_EQ(geometry.scale, std::atof(place.scale));
        std::vector<std::int16_t> ours(std::size_t(kW * kH));
        ShadeRows(view, 0, kH, 0, kH, options, geometry, ours.data());
        for (std::size_t k = 0; k < ours.size(); ++k) {
          // Shades above 127 would come out negative where char is signed.
          const int theirs = static_cast<unsigned char>(peer[k]);
          // gdaldem writes 0 for no data.
          const int mine = ours[k] == kNoShade ? 0 : ours[k];
          ASSERT_LE(std::abs(mine - theirs), 1) << "cell " << k % kW << "," << k / kW;
        }
      }
    }
  }
}

// A painted grid: its one colour times the plane's shade in every cell with data, the no-data
// cell in its colour.
TEST(Hillshade, APaintedGridIsItsColourTimesThePlanesShade) {
  constexpr int kW = 9, kH = 7;
  std::vector<float> values;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) values.push_back(float(500 + 12 * x + 7 * y));
  }
  values[4 * kW + 6] = -1;  // no data, away from the cells checked
  const std::vector<std::byte> bytes = FloatBytes(values);
  GridFormat format = FloatFormat(kW, kH);
  format.no_data = -1;
  const GridView view(format, bytes.data(), bytes.size());
  RenderSettings settings;
  settings.range = ValueRange{0, 2000};
  // Both ends of the ramp hold the same colour, so a cell's height cannot change its colour and
  // what varies in the picture is the shade.
  settings.ramp = LinearRamp{{200, 100, 50, 200, 100, 50}};
  settings.legend = LegendStyle::kNone;
  settings.no_data = RGB(1, 2, 3);
  settings.shade = ShadeOptions{};
  // Cells of 10 x 10 units. The numbers would pass for degrees, yet the expected slopes hold only
  // with a scale of 1.
  const MapExtent extent{0, kW * 10.0, 0, kH * 10.0};
  const RenderedGrid rendered = RenderGrid(view, settings, extent);
  ASSERT_NE(rendered.image(), nullptr);
  // A rise of 12 a cell over 10 units is 1.2 eastward; 7 a row southward is -0.7 northward. The
  // shade is rounded before it multiplies the colour, because shades are whole numbers, which
  // leaves the checks below just the channel's own rounding to allow for.
  const double shade = std::floor(PlaneShade(1.2, -0.7, ShadeOptions{}) + 0.5);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const ColorValue got = rendered.image()->PixelAt(x, y);
      if (x == 6 && y == 4) {
        EXPECT_EQ(got, RGB(1, 2, 3));
        continue;
      }
      // Cells touching the hole use their own height in its place, so their gradient is not the
      // plane's.
      const bool near_hole = std::abs(x - 6) <= 1 && std::abs(y - 4) <= 1;
      const bool corner = (x == 0 || x == kW - 1) && (y == 0 || y == kH - 1);
      if (near_hole || corner) continue;
      SCOPED_TRACE(::testing::Message() << "cell " << x << "," << y);
      EXPECT_NEAR(GetRValue(got), 200 * shade / 255, 0.5);
      EXPECT_NEAR(GetGValue(got), 100 * shade / 255, 0.5);
      EXPECT_NEAR(GetBValue(got), 50 * shade / 255, 0.5);
    }
  }
}

// Each blend against its formula on a spread of colours and shades, and hsv-value against Qt's
// own HSV conversion.
TEST(Hillshade, BlendsFollowTheirFormulas) {
  const ShadeBlend kBlends[] = {ShadeBlend::kMultiply, ShadeBlend::kOverlay, ShadeBlend::kSoftLight,
                                ShadeBlend::kHsvValue};
  for (ShadeBlend blend : kBlends) {
    for (double strength : {1.0, 0.4, 0.0}) {
      SCOPED_TRACE(::testing::Message() << ShadeBlendName(blend) << " at " << strength);
      ShadeOptions options;
      options.blend = blend;
      options.strength = strength;
      for (int r : {0, 37, 128, 200, 255}) {
        for (int g : {0, 90, 255}) {
          for (int b : {0, 64, 127, 254}) {
            for (int shade : {0, 1, 100, 128, 181, 255}) {
              // An alpha of 0x80 is neither clear nor opaque, so a blend that overwrote it with
              // either would be noticed.
              const Pixel color =
                  0x80000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
              const Pixel got = BlendShade(color, shade, options);
              const double s = shade / 255.0;
              double want[3];
              const int in[3] = {r, g, b};
              if (blend == ShadeBlend::kHsvValue) {
                QColor hsv = QColor(r, g, b).toHsv();
                // Hue and saturation stay and the shade becomes the value. Greys have no hue; Qt
                // reports -1 for them and accepts it back here.
                hsv.setHsvF(hsv.hueF(), hsv.saturationF(), s);
                const QColor rgb = hsv.toRgb();
                want[0] = rgb.redF();
                want[1] = rgb.greenF();
                want[2] = rgb.blueF();
              } else {
                for (int i = 0; i < 3; ++i) {
                  const double c = in[i] / 255.0;
                  // Overlay changes formula at half: the inputs 127 and 128 fall on either side of
                  // it. Soft light leaves a colour as it is at a shade of one half, squares it at
                  // 0 and gives 2c - c x c at 1.
                  want[i] = blend == ShadeBlend::kMultiply ? c * s
                            : blend == ShadeBlend::kOverlay
                                ? (c < 0.5 ? 2 * c * s : 1 - 2 * (1 - c) * (1 - s))
                                : (1 - 2 * s) * c * c + 2 * s * c;
                }
              }
              EXPECT_EQ(got >> 24, 0x80u);
              for (int i = 0; i < 3; ++i) {
                const double c = in[i] / 255.0;
                // Strength moves the colour part of the way to the blended one, so 0 must return
                // the input and 1 the full blend.
                const double mixed = 255 * (c + strength * (want[i] - c));
                const int channel = int((got >> (16 - 8 * i)) & 0xff);
                // Qt's HSV keeps 16 bits a component: within a byte.
                EXPECT_NEAR(channel, mixed, blend == ShadeBlend::kHsvValue ? 1.0 : 0.5)
                    << r << " " << g << " " << b << " shade " << shade << " channel " << i;
              }
            }
          }
        }
      }
    }
  }
}

// A grid's blender lays every shade over every colour byte as BlendShade does, pixel by pixel,
// in every blend and strength and for the shade alone; cells without a shade keep their pixel.
TEST(Hillshade, BlenderIsBlendShadeForEveryColourAndShade) {
  const struct {
    ShadeBlend blend;
    double strength;
    bool only;
  } kCases[] = {{ShadeBlend::kMultiply, 1, false}, {ShadeBlend::kMultiply, 0.35, false},
                {ShadeBlend::kOverlay, 1, false},  {ShadeBlend::kSoftLight, 0.7, false},
                {ShadeBlend::kHsvValue, 1, false}, {ShadeBlend::kHsvValue, 0.5, false},
                {ShadeBlend::kMultiply, 1, true}};
  constexpr int kW = 256;
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << ShadeBlendName(c.blend) << " at " << c.strength
                                      << (c.only ? ", the shade alone" : ""));
    ShadeOptions options;
    options.blend = c.blend;
    options.strength = c.strength;
    options.only = c.only;
    // One blender serves all 256 shades of a case, so nothing it keeps may depend on the shade of
    // an earlier row.
    const ShadeBlender blender(options);
    for (int shade = 0; shade < 256; ++shade) {
      // Each channel runs through every byte, the three out of step; one cell has no shade.
      Pixel row[kW];
      std::int16_t shades[kW];
      for (int x = 0; x < kW; ++x) {
        // The factors 3 and 7 are odd, so alpha and green also take each of the 256 byte values
        // once in a row; the shade added to green changes its pairing with red and blue from row
        // to row.
        row[x] = std::uint32_t(x * 3 % 256) << 24 | std::uint32_t(x) << 16 |
                 std::uint32_t((x * 7 + shade) % 256) << 8 | std::uint32_t(255 - x);
        // The cell without a shade moves along as the shade grows: at shade 200 it is cell 100.
        shades[x] = x == shade / 2 ? kNoShade : std::int16_t(shade);
      }
      Pixel got[kW];
      // Row works in place, so the untouched pixels are kept to compute what is wanted.
      std::copy(row, row + kW, got);
      blender.Row(got, shades, kW);
      for (int x = 0; x < kW; ++x) {
        // Multiplying by 0x010101 copies the shade into the three colour bytes: 200, or 0xC8,
        // becomes 0xC8C8C8. The comparison below allows no tolerance, so a blender that rounds
        // differently from BlendShade fails.
        const Pixel want = shades[x] == kNoShade ? row[x]
                           : c.only ? (row[x] & 0xff000000u) | std::uint32_t(shade) * 0x010101u
                                    : BlendShade(row[x], shade, options);
        ASSERT_EQ(got[x], want) << "shade " << shade << ", pixel " << std::hex << row[x];
      }
    }
  }
}

// The shade alone is grey; no-data cells keep their colour.
TEST(Hillshade, TheShadeAloneIsGreyAndNoDataKeepsItsColour) {
  ShadeOptions options;
  options.only = true;
  Pixel row[3] = {0xFF102030u, 0x00FFFFFFu, 0xFFABCDEFu};
  // A shade of 0 is a real one and paints black; it must not be mistaken for kNoShade, which
  // leaves the pixel alone, alpha included.
  const std::int16_t shade[3] = {200, kNoShade, 0};
  ShadePixelRow(row, shade, 3, options);
  EXPECT_EQ(row[0], 0xFFC8C8C8u);
  EXPECT_EQ(row[1], 0x00FFFFFFu);
  EXPECT_EQ(row[2], 0xFF000000u);
}

TEST(Hillshade, AutoScaleIsForDegreesOnly) {
  // The grid's size matters because the cell size takes part in the choice: 30 degrees over 100
  // columns are cells of 0.3 and count as degrees, while 360 over 100 are cells of 3.6 and do not.
  const GridFormat format = FloatFormat(100, 50);
  const struct {
    const char* name;
    std::optional<MapExtent> extent;
    double scale;
  } kCases[] = {
      {"no extent", std::nullopt, 1},
      {"degrees", MapExtent{-10, 20, 40, 55}, 111120},
      {"the whole globe in degree cells", MapExtent{-180, 180, -90, 90}, 1},  // 3.6 degree cells
      {"projected metres", MapExtent{500000, 503000, 4100000, 4101500}, 1},
      {"small numbers past 90 north", MapExtent{0, 10, 85, 95}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AutoShadeScale(c.extent, format), c.scale);
    EXPECT_EQ(GridShadeGeometry(ShadeOptions{}, c.extent, format).scale, c.scale);
  }
  ShadeOptions given;
  // A scale set by the caller wins, even over an extent that would otherwise get 111120.
  given.scale = 3;
  EXPECT_EQ(GridShadeGeometry(given, MapExtent{-10, 20, 40, 55}, format).scale, 3);
}

}  // namespace
}  // namespace tavrel
