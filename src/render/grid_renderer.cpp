#include "render/grid_renderer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/output_set.h"
#include "png/png_writer.h"
#include "render/color_lookup.h"
#include "render/color_table_file.h"
#include "render/legend.h"

namespace tavrel {

namespace {

// A grid's samples as read from its file; a short file holds fewer than a whole grid.
struct GridSamples {
  std::unique_ptr<std::byte[]> bytes;
  std::size_t count = 0;
};

GridSamples ReadSamples(const LockedFile& grid) {
  GridSamples samples;
  std::size_t bytes = 0;
  samples.bytes = grid.ReadPrefix(GridBytes, bytes);
  samples.count = bytes / 2;
  return samples;
}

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
void PaintSamples(Bitmap& image, const GridSamples& grid, const ColorLookup& table) {
  const int width = image.width();
  const Pixel white = PixelFromColor(kWhite);
  std::size_t k = 0;
  for (int y = 0; y < image.height() && k < grid.count; ++y) {
    Pixel* row = image.ScanLine(y);
    for (int x = 0; x < width && k < grid.count; ++x, ++k) {
      const std::int16_t s = SampleAt(grid.bytes.get(), k);
      row[x] = s == NoDataValue ? white : PixelFromColor(table.ForSample(s));
    }
  }
}

// Paints `grid` into `image` and writes its colour table, staged in `outputs`, beside `path`.
// Throws IoError when the colour table file fails.
void PaintGrid(Bitmap& image, const std::string& path, const GridSamples& grid, std::int32_t min,
               std::int32_t max, const ColorPair& colors, OutputSet& outputs) {
  std::int32_t local_min = AutoRangeValue;
  std::int32_t local_max = -AutoRangeValue;
  for (std::size_t k = 0; k < grid.count; ++k) {
    const std::int16_t s = SampleAt(grid.bytes.get(), k);
    if (s == NoDataValue) continue;
    if (s <= local_min) local_min = s;
    if (s >= local_max) local_max = s;
  }

  const std::int32_t range_min = IsAutoRange(min, max) ? local_min : min;
  const std::int32_t range_max = IsAutoRange(min, max) ? local_max : max;
  CheckColorRange(range_min, range_max);
  const std::int32_t count = range_max - range_min;
  if (count == 0) return;  // no table: a white image, no colour table file, no legend

  // The table is written as it is walked, so that no whole table is ever held. An inverted
  // range gives an empty file; its valid samples have no entry and stay white.
  ColorTableWriter file(outputs.Stage(path + ".colors"), TextWriter::Create::kNew);
  if (count < 0) {
    file.Close();
    return;
  }
  const ColorLookup table = ColorLookup::FromRamp(
      range_min, count, colors, image.height(),
      [&file](std::int32_t value, ColorValue color) { file.Add(value, color); });
  file.Close();
  PaintSamples(image, grid, table);
  DrawLegend(image, table, local_min, local_max);
}

// Writes the PNG under a staged name and, when it is whole, puts every output in place: the
// colour table (when one was staged) first, as it was always written first.
GridOutputs SaveAndCommit(const std::string& path, Bitmap& image, OutputSet& outputs) {
  const bool table_staged = outputs.staged() > 0;
  const PngWriteResult png =
      WriteBitmapPng(outputs.Stage(path + ".png"), PngCreate::kNew, image.Handle(), image.width(),
                     image.height(), kSoftwareText);
  if (!png.written) return {false, ".png", png.error};
  try {
    outputs.Commit();
  } catch (const IoError& error) {
    const bool table_failed = table_staged && outputs.moved() == 0;
    return {false, table_failed ? ".colors" : ".png", error.system_code()};
  }
  return {true, {}, 0};
}

}  // namespace

bool RenderGridFile(const std::string& path, std::int32_t min, std::int32_t max,
                    const ColorPair& colors) {
  if (!IsAutoRange(min, max)) CheckColorRange(min, max);
  Bitmap image(GridWidth, GridHeight);
  OutputSet outputs;
  {
    const std::optional<LockedFile> grid = LockedFile::TryOpen(path);
    std::optional<GridSamples> samples;
    try {
      if (grid) samples = ReadSamples(*grid);
    } catch (const IoError&) {
      // Unreadable, or changed while it was read: treated as a grid that cannot be opened.
    }
    if (samples) PaintGrid(image, path, *samples, min, max, colors, outputs);
  }
  const GridOutputs result = SaveAndCommit(path, image, outputs);
  // A colour table that cannot be put in place fails as one that cannot be created.
  if (result.failed == ".colors") throw IoError::FromErrno(result.error);
  return result.written;
}

GridOutputs RenderOpenedGrid(const std::string& path, LockedFile grid, std::int32_t min,
                             std::int32_t max, const ColorPair& colors) {
  if (!IsAutoRange(min, max)) CheckColorRange(min, max);
  Bitmap image(GridWidth, GridHeight);
  OutputSet outputs;
  {
    const LockedFile held = std::move(grid);
    const GridSamples samples = ReadSamples(held);
    try {
      PaintGrid(image, path, samples, min, max, colors, outputs);
    } catch (const IoError& error) {
      return {false, ".colors", error.system_code()};
    }
  }
  return SaveAndCommit(path, image, outputs);
}

}  // namespace tavrel
