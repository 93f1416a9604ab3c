#include "sample_grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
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

// The landscape's heights on a `width` x `height` lattice (the standard grid's at its size),
// NaN where there is no data.
std::vector<double> SampleHeights(int index, int width, int height) {
  const std::uint32_t seed = Hash(0x7a11e1u + static_cast<std::uint32_t>(index));
  const double base = 100 + 40 * (index % 7);
  const double relief = 1500 + 150 * (index % 5);
  // Lattice distances are those of the standard grid, scaled to this one's size.
  const double sx = double(kStandardGrid.width) / width;
  const double sy = double(kStandardGrid.height) / height;
  std::vector<double> grid(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double gx = x * sx;
      const double gy = y * sy;
      double h = 0.55 * ValueNoise(seed, gx, gy, 320) + 0.28 * ValueNoise(seed + 1, gx, gy, 110) +
                 0.12 * ValueNoise(seed + 2, gx, gy, 37) + 0.05 * ValueNoise(seed + 3, gx, gy, 9);
      h = std::pow(h, 1.6);  // broad valleys, steeper peaks
      grid[static_cast<std::size_t>(y) * width + x] = base + relief * h;
    }
  }
  // An irregular margin without data, as around a country's border.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = (x - width / 2.0) / (width * 0.48);
      const double dy = (y - height / 2.0) / (height * 0.48);
      const double edge = 0.88 + 0.14 * ValueNoise(seed + 4, x * sx, y * sy, 90);
      if (dx * dx + dy * dy > edge * edge) {
        grid[static_cast<std::size_t>(y) * width + x] = std::nan("");
      }
    }
  }
  // A few holes, as lakes or gaps in the survey.
  for (int hole = 0; hole < 4; ++hole) {
    const int cx = static_cast<int>((300 + static_cast<int>(Unit(seed, hole, 1) * 780)) / sx);
    const int cy = static_cast<int>((300 + static_cast<int>(Unit(seed, hole, 2) * 850)) / sy);
    const int r = static_cast<int>((8 + static_cast<int>(Unit(seed, hole, 3) * 30)) / sx);
    for (int y = std::max(0, cy - r); y <= std::min(height - 1, cy + r); ++y) {
      for (int x = std::max(0, cx - r); x <= std::min(width - 1, cx + r); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
          grid[static_cast<std::size_t>(y) * width + x] = std::nan("");
        }
      }
    }
  }
  return grid;
}

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

std::vector<std::int16_t> MakeSampleGrid(int index) {
  const std::vector<double> heights =
      SampleHeights(index, kStandardGrid.width, kStandardGrid.height);
  std::vector<std::int16_t> grid(heights.size());
  for (std::size_t i = 0; i < heights.size(); ++i) {
    grid[i] =
        std::isnan(heights[i]) ? NoDataValue : static_cast<std::int16_t>(std::lround(heights[i]));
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

void WriteSampleGrid(const std::string& folder, const std::string& stem, int index,
                     const GridDescription& description) {
  const GridFormat& format = description.format;
  const std::vector<double> heights = SampleHeights(index, format.width, format.height);
  double lo = 1e300;
  double hi = -1e300;
  for (const double h : heights) {
    if (!std::isnan(h)) lo = std::min(lo, h), hi = std::max(hi, h);
  }
  if (lo > hi) lo = hi = 0;  // a grid all margin: the margin without a flag holds 0
  // Each cell's value as the type stores it; the header gets the stored extremes.
  const double flag =
      format.no_data.value_or(format.sample_type == SampleType::kUInt8 ? 255 : -9999);
  std::vector<double> values(heights.size());
  double stored_lo = 1e300;
  double stored_hi = -1e300;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    double v = heights[i];
    if (!std::isnan(v)) {
      if (format.sample_type == SampleType::kUInt8) v = std::round((v - lo) / (hi - lo) * 254);
      if (format.sample_type == SampleType::kInt16) v = double(std::lround(v));
      if (format.sample_type == SampleType::kFloat32) v = double(float(v / 10.0));  // decimals
      stored_lo = std::min(stored_lo, v);
      stored_hi = std::max(stored_hi, v);
    }
    // Without a no-data value the margin holds the lowest value instead.
    values[i] = std::isnan(v) ? (format.no_data ? flag : lo) : v;
  }
  std::string bytes;
  if (format.storage == SampleStorage::kAscii) {
    for (int y = 0; y < format.height; ++y) {
      for (int x = 0; x < format.width; ++x) {
        bytes += (x ? " " : "") + Number(values[static_cast<std::size_t>(y) * format.width + x]);
      }
      bytes += "\n";
    }
  } else {
    for (const double v : values) {
      std::uint32_t raw = 0;
      if (format.sample_type == SampleType::kUInt8) raw = static_cast<std::uint8_t>(v);
      if (format.sample_type == SampleType::kInt16) {
        raw = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
      }
      if (format.sample_type == SampleType::kFloat32) raw = std::bit_cast<std::uint32_t>(float(v));
      const std::size_t size = format.sample_bytes();
      for (std::size_t b = 0; b < size; ++b) {
        const std::size_t shift = format.byte_order == ByteOrder::kLittleEndian ? b : size - 1 - b;
        bytes += static_cast<char>((raw >> (8 * shift)) & 0xFF);
      }
    }
  }
  if (stored_lo > stored_hi) stored_lo = stored_hi = 0;  // a grid all margin
  const char* type = format.sample_type == SampleType::kUInt8   ? "byte"
                     : format.sample_type == SampleType::kInt16 ? "integer"
                                                                : "real";
  std::string header = "file format : IDRISI Raster A.1\r\nfile title  : Sample terrain " +
                       std::to_string(index) + "\r\ndata type   : " + type + "\r\nfile type   : " +
                       (format.storage == SampleStorage::kAscii ? "ascii" : "binary") +
                       "\r\ncolumns     : " + std::to_string(format.width) +
                       "\r\nrows        : " + std::to_string(format.height) + "\r\n";
  if (format.byte_order == ByteOrder::kBigEndian) header += "byteorder   : BIG_ENDIAN\r\n";
  if (description.extent) {
    const MapExtent& e = *description.extent;
    header += "min. X      : " + Number(e.min_x) + "\r\nmax. X      : " + Number(e.max_x) +
              "\r\nmin. Y      : " + Number(e.min_y) + "\r\nmax. Y      : " + Number(e.max_y) +
              "\r\n";
  }
  const bool real = format.sample_type == SampleType::kFloat32;
  header +=
      "min. value  : " + (real ? Number(stored_lo) : std::to_string(std::lround(stored_lo))) +
      "\r\nmax. value  : " + (real ? Number(stored_hi) : std::to_string(std::lround(stored_hi))) +
      "\r\nvalue units : m\r\nflag value  : " + Number(flag) +
      "\r\nflag def'n  : " + (format.no_data ? "missing data" : "none") + "\r\n";
  WriteWhole(folder + "/" + stem + ".img", bytes);
  WriteWhole(folder + "/" + stem + ".doc", header);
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
