#include "gallery/value_file.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gallery/gallery_text.h"
#include "grid/ascii_grid.h"
#include "grid/grid_source.h"
#include "platform/errors.h"
#include "platform/json_writer.h"
#include "platform/locked_file.h"
#include "view/cell_probe.h"

namespace tavrel {

namespace {

// The cells' values as the page decodes them: `bytes` little-endian values of `size` bytes each,
// byte k of every value together (planes), after each value of a row of whole numbers became
// its difference from the one to its left: the neighbours of a picture differ little, and the
// planes and differences are what compresses.
std::string Planes(const std::vector<std::uint64_t>& values, std::size_t size) {
  std::string out(values.size() * size, '\0');
  for (std::size_t b = 0; b < size; ++b) {
    char* plane = out.data() + b * values.size();
    for (std::size_t k = 0; k < values.size(); ++k) {
      plane[k] = static_cast<char>(values[k] >> (8 * b) & 0xFF);
    }
  }
  return out;
}

void Differences(std::vector<std::uint64_t>& values, int width, std::size_t size) {
  const std::uint64_t mask = size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
  for (std::size_t row = 0; row * std::size_t(width) < values.size(); ++row) {
    const std::size_t first = row * std::size_t(width);
    const std::size_t end = std::min(values.size(), first + std::size_t(width));
    for (std::size_t k = end - 1; k > first; --k) values[k] = (values[k] - values[k - 1]) & mask;
  }
}

std::string Bits(const std::vector<bool>& bits) {
  std::string out((bits.size() + 7) / 8, '\0');
  for (std::size_t k = 0; k < bits.size(); ++k) {
    if (bits[k]) out[k / 8] = static_cast<char>(out[k / 8] | 1 << (k % 8));
  }
  return out;
}

std::string Deflate(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), data.size(),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw OutOfMemoryError();
  }
  out.resize(size);
  return out;
}

struct Values {
  const char* type;  // how the page reads them: u8, i16, f32, f64
  std::size_t size;  // bytes a value
  bool differences;  // whole numbers held as differences along rows
  std::vector<std::uint64_t> values;
  std::vector<bool> no_data;
};

Values ReadValues(const std::string& grid_path, const GridDescription& description) {
  const GridFormat& format = description.format;
  Values read;
  if (format.storage == SampleStorage::kAscii && !description.raster) {
    // Its numbers as written, which its source would place in float32 or whole steps.
    const LockedFile file = LockedFile::OpenUnlocked(grid_path);
    AsciiSampleReader reader(file, format);
    std::vector<double> numbers(format.sample_count());
    numbers.resize(reader.ReadValues(numbers.data(), numbers.size()));
    file.CheckUnchanged();
    read = Values{"f64", 8, false, {}, {}};
    for (const double value : numbers) {
      const bool none = std::isnan(value);
      std::uint64_t bits = 0;
      if (!none) std::memcpy(&bits, &value, sizeof bits);
      read.values.push_back(bits);
      read.no_data.push_back(none);
    }
    return read;
  }
  const GridData data = OpenGridToRead(grid_path, description)->ReadWhole();
  const GridView view = data.view();
  switch (view.format().sample_type) {
    case SampleType::kUInt8:
      read = Values{"u8", 1, true, {}, {}};
      break;
    case SampleType::kInt16:
      read = Values{"i16", 2, true, {}, {}};
      break;
    // Every type is named, so that a new one is named here too (the page's script reads it).
    case SampleType::kFloat32:
      read = Values{"f32", 4, true, {}, {}};
      break;
    case SampleType::kDecoded:  // a raster's wider integers, or its cells masked: exact in f64
      read = Values{"f64", 8, false, {}, {}};
      break;
  }
  read.values.reserve(view.sample_count());
  std::uint64_t last = 0;  // a cell without data repeats its left neighbour: no difference
  for (std::size_t k = 0; k < view.sample_count(); ++k) {
    const bool none = view.Sample(k) == kNoSample;
    if (k % std::size_t(format.width) == 0) last = 0;
    if (!none) {
      if (read.size == 8) {
        const double value = view.Value(k);
        std::memcpy(&last, &value, sizeof last);
      } else if (view.format().sample_type == SampleType::kFloat32) {
        const auto value = static_cast<float>(view.Value(k));
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        last = bits;
      } else {
        last = static_cast<std::uint64_t>(static_cast<std::int64_t>(view.Value(k)));
      }
    }
    read.values.push_back(read.size == 8 ? last
                                         : last & ((std::uint64_t{1} << (8 * read.size)) - 1));
    read.no_data.push_back(none);
  }
  return read;
}

}  // namespace

std::optional<std::string> ValueScript(int id, const std::string& grid_path, const CellProbe& probe,
                                       bool classic) {
  if (!probe.header_note().empty()) return std::nullopt;
  const GridDescription& description = probe.description();
  const GridFormat& format = description.format;
  if (format.sample_count() > kMostValueCells) return std::nullopt;
  Values values = ReadValues(grid_path, description);
  if (values.differences) Differences(values.values, format.width, values.size);

  // The legend's pixels, as a box and the bits of it covered.
  int left = format.width, top = format.height, right = -1, bottom = -1;
  for (int y = 0; y < format.height; ++y) {
    for (int x = 0; x < format.width; ++x) {
      if (!classic || !probe.legend().Covers(x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  std::vector<bool> legend;
  if (right >= 0) {
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) legend.push_back(probe.legend().Covers(x, y));
    }
  } else {
    left = top = 0;
    right = bottom = -1;
  }

  // The viewer's "X ..., Y ..." text splits into a column's part and a row's.
  std::string xs, ys;
  if (description.extent) {
    for (int c = 0; c < format.width; ++c) {
      const std::string text =
          MapPositionText(*description.extent, format.width, format.height, c, 0);
      xs += text.substr(0, text.find(", ")) + (c + 1 < format.width ? "\n" : "");
    }
    for (int r = 0; r < format.height; ++r) {
      const std::string text =
          MapPositionText(*description.extent, format.width, format.height, 0, r);
      ys += text.substr(text.find(", ") + 2) + (r + 1 < format.height ? "\n" : "");
    }
  }

  const std::string planes = Planes(values.values, values.size);
  const std::string no_data = Bits(values.no_data);
  const std::string covered = Bits(legend);
  const Json meta = {{"w", format.width},
                     {"h", format.height},
                     {"t", values.type},
                     {"d", values.differences},
                     {"n", values.no_data.size()},
                     {"lx", left},
                     {"ly", top},
                     {"lw", right - left + 1},
                     {"lh", bottom - top + 1},
                     {"vb", planes.size()},
                     {"mb", no_data.size()},
                     {"lb", covered.size()},
                     {"xb", xs.size()},
                     {"yb", ys.size()}};
  return "tavrelValues(" + std::to_string(id) + "," + JsonText(meta, JsonFor::kPage) + ",\"" +
         Base64(Deflate(planes + no_data + covered + xs + ys)) + "\");\n";
}

}  // namespace tavrel
