#include "sample_grid.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace tavrel::tools {

namespace {

// A small integer hash, so the data needs no random engine and is the same everywhere.
std::uint32_t Hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

double Unit(std::uint32_t seed, int a, int b) {
  return (Hash(seed ^ Hash(static_cast<std::uint32_t>(a) * 73856093U ^
                           static_cast<std::uint32_t>(b) * 19349663U)) &
          0xFFFFFF) /
         double(0xFFFFFF);
}

// Smoothly interpolated value noise on a lattice of `cell` pixels.
double ValueNoise(std::uint32_t seed, double x, double y, double cell) {
  const double gx = x / cell;
  const double gy = y / cell;
  const int ix = static_cast<int>(std::floor(gx));
  const int iy = static_cast<int>(std::floor(gy));
  const double fx = gx - ix;
  const double fy = gy - iy;
  const double sx = fx * fx * (3 - 2 * fx);
  const double sy = fy * fy * (3 - 2 * fy);
  const double top = Unit(seed, ix, iy) * (1 - sx) + Unit(seed, ix + 1, iy) * sx;
  const double bottom = Unit(seed, ix, iy + 1) * (1 - sx) + Unit(seed, ix + 1, iy + 1) * sx;
  return top * (1 - sy) + bottom * sy;
}

void WriteWhole(const std::string& name, const std::string& data) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + name);
}

}  // namespace

std::vector<std::int16_t> MakeSampleGrid(int index) {
  const std::uint32_t seed = Hash(0x7a11e1u + static_cast<std::uint32_t>(index));
  const double base = 100 + 40 * (index % 7);
  const double relief = 1500 + 150 * (index % 5);
  std::vector<std::int16_t> grid(static_cast<std::size_t>(kStandardGrid.width) *
                                 kStandardGrid.height);
  for (int y = 0; y < kStandardGrid.height; ++y) {
    for (int x = 0; x < kStandardGrid.width; ++x) {
      double h = 0.55 * ValueNoise(seed, x, y, 320) + 0.28 * ValueNoise(seed + 1, x, y, 110) +
                 0.12 * ValueNoise(seed + 2, x, y, 37) + 0.05 * ValueNoise(seed + 3, x, y, 9);
      h = std::pow(h, 1.6);  // broad valleys, steeper peaks
      grid[static_cast<std::size_t>(y) * kStandardGrid.width + x] =
          static_cast<std::int16_t>(std::lround(base + relief * h));
    }
  }
  // An irregular margin without data, as around a country's border.
  for (int y = 0; y < kStandardGrid.height; ++y) {
    for (int x = 0; x < kStandardGrid.width; ++x) {
      const double dx = (x - kStandardGrid.width / 2.0) / (kStandardGrid.width * 0.48);
      const double dy = (y - kStandardGrid.height / 2.0) / (kStandardGrid.height * 0.48);
      const double edge = 0.88 + 0.14 * ValueNoise(seed + 4, x, y, 90);
      if (dx * dx + dy * dy > edge * edge) {
        grid[static_cast<std::size_t>(y) * kStandardGrid.width + x] = NoDataValue;
      }
    }
  }
  // A few holes, as lakes or gaps in the survey.
  for (int hole = 0; hole < 4; ++hole) {
    const int cx = 300 + static_cast<int>(Unit(seed, hole, 1) * 780);
    const int cy = 300 + static_cast<int>(Unit(seed, hole, 2) * 850);
    const int r = 8 + static_cast<int>(Unit(seed, hole, 3) * 30);
    for (int y = std::max(0, cy - r); y <= std::min(kStandardGrid.height - 1, cy + r); ++y) {
      for (int x = std::max(0, cx - r); x <= std::min(kStandardGrid.width - 1, cx + r); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
          grid[static_cast<std::size_t>(y) * kStandardGrid.width + x] = NoDataValue;
        }
      }
    }
  }
  return grid;
}

std::string MakeSampleHeader(const std::vector<std::int16_t>& grid, const std::string& title) {
  int lo = 32767;
  int hi = -32768;
  for (const std::int16_t v : grid) {
    if (v == NoDataValue) continue;
    lo = std::min<int>(lo, v);
    hi = std::max<int>(hi, v);
  }
  const std::string lines[] = {
      "file format : IDRISI Raster A.1",
      "file title  : " + title,
      "data type   : integer",
      "file type   : binary",
      "columns     : " + std::to_string(kStandardGrid.width),
      "rows        : " + std::to_string(kStandardGrid.height),
      "ref. system : plane",
      "ref. units  : m",
      "unit dist.  : 1.0000000",
      "min. value  : " + std::to_string(lo),
      "max. value  : " + std::to_string(hi),
      "value units : m",
      "flag value  : " + std::to_string(NoDataValue),
      "flag def'n  : missing data",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void WriteSampleGrid(const std::string& folder, const std::string& stem, int index) {
  const std::vector<std::int16_t> grid = MakeSampleGrid(index);
  std::string bytes(grid.size() * 2, '\0');
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const auto v = static_cast<std::uint16_t>(grid[i]);
    bytes[2 * i] = static_cast<char>(v & 0xFF);  // little-endian on every host
    bytes[2 * i + 1] = static_cast<char>(v >> 8);
  }
  const std::string header = MakeSampleHeader(grid, "Sample terrain " + std::to_string(index));
  WriteWhole(folder + "/" + stem + ".img", bytes);
  WriteWhole(folder + "/" + stem + ".doc", header);
}

}  // namespace tavrel::tools
