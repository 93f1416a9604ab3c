#include "render/grid_renderer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "platform/mapped_file.h"
#include "png/png_writer.h"
#include "render/colour_table_file.h"
#include "render/legend.h"

namespace tavrel {

namespace {

inline std::int16_t SampleAt(const std::byte* data, std::size_t k) {
  std::uint16_t raw;
  std::memcpy(&raw, data + 2 * k, 2);
  if constexpr (std::endian::native == std::endian::big)
    raw = static_cast<std::uint16_t>(raw << 8 | raw >> 8);
  return static_cast<std::int16_t>(raw);
}

bool IsAutoRange(std::int32_t min, std::int32_t max) {
  return min == AutoRangeValue && max == -AutoRangeValue;
}

// Paints every sample the grid holds; cells past a short file's end stay white.
void PaintSamples(Bitmap& image, const std::byte* data, std::size_t samples, std::int32_t range_min,
                  const ColorValue* table, std::int32_t count) {
  const int width = image.width();
  const Pixel white = PixelFromColor(kWhite);
  std::size_t k = 0;
  for (int y = 0; y < image.height() && k < samples; ++y) {
    Pixel* row = image.ScanLine(y);
    for (int x = 0; x < width && k < samples; ++x, ++k) {
      const std::int16_t s = SampleAt(data, k);
      if (s == NoDataValue) {
        row[x] = white;
        continue;
      }
      std::int64_t index = std::int64_t{s} - range_min;
      index = std::clamp<std::int64_t>(index, 0, count - 1);
      row[x] = PixelFromColor(table[index]);
    }
  }
}

// Paints `grid` into `image` and writes its colour table beside `path`.
void PaintGrid(Bitmap& image, const std::string& path, const MappedFile& grid, std::int32_t min,
               std::int32_t max, const ColorPair& colours) {
  const std::byte* data = grid.data();
  const std::size_t samples = grid.size() / 2;

  std::int32_t local_min = AutoRangeValue;
  std::int32_t local_max = -AutoRangeValue;
  for (std::size_t k = 0; k < samples; ++k) {
    const std::int16_t s = SampleAt(data, k);
    if (s == NoDataValue) continue;
    if (s <= local_min) local_min = s;
    if (s >= local_max) local_max = s;
  }

  const std::int32_t range_min = IsAutoRange(min, max) ? local_min : min;
  const std::int32_t range_max = IsAutoRange(min, max) ? local_max : max;
  std::int32_t count = 0;
  const ColorTable table = MakeColorRamp(range_min, range_max, colours, count);
  if (!table) return;
  // An inverted range has no entries to paint with: its valid samples stay white.
  if (count > 0) PaintSamples(image, data, samples, range_min, table.get(), count);
  WriteColorTable(path, range_min, table.get(), count);
  DrawLegend(image, range_min, table.get(), count, local_min, local_max);
}

bool SaveImage(const std::string& path, Bitmap& image) {
  return SaveBitmapAsPng(path + ".png", image.Handle(), image.width(), image.height(),
                         kSoftwareText);
}

}  // namespace

bool RenderGridFile(const std::string& path, std::int32_t min, std::int32_t max,
                    const ColorPair& colours) {
  if (!IsAutoRange(min, max)) CheckColorRange(min, max);
  Bitmap image(GridWidth, GridHeight);
  {
    const std::optional<MappedFile> grid = MappedFile::OpenExclusive(path, GridBytes);
    if (grid) PaintGrid(image, path, *grid, min, max, colours);
  }
  return SaveImage(path, image);
}

bool RenderOpenedGrid(const std::string& path, MappedFile grid, std::int32_t min, std::int32_t max,
                      const ColorPair& colours) {
  if (!IsAutoRange(min, max)) CheckColorRange(min, max);
  Bitmap image(GridWidth, GridHeight);
  {
    const MappedFile held = std::move(grid);
    PaintGrid(image, path, held, min, max, colours);
  }
  return SaveImage(path, image);
}

}  // namespace tavrel
