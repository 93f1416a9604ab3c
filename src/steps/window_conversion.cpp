#include "steps/window_conversion.h"

#include <optional>

#include "outputs/color_table_file.h"
#include "outputs/grid_outputs.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/locked_file.h"
#include "render/grid_renderer.h"

namespace tavrel {

RenderSettings WindowSettings(std::int32_t min, std::int32_t max, const ColorPair& colors) {
  RenderSettings settings;
  if (min != AutoRangeValue || max != -AutoRangeValue) settings.range = ValueRange{min, max};
  settings.ramp = LinearRamp{colors};
  return settings;
}

GridOutputs RenderGridFile(const std::string& path, std::int32_t min, std::int32_t max,
                           const ColorPair& colors, const GridDescription& description) {
  const GridFormat& format = description.format;
  // The window paints a picture whole, in memory, on its UI thread: a very large one is left to
  // tavrel-batch.
  if (PictureBytes(format) > kLargestWindowPicture) {
    throw GridRefusedError(
        Format("its picture would be %d x %d pixels, ", {format.width, format.height}) +
        SizeText(PictureBytes(format)) + " at 4 bytes a pixel, more than the window paints (" +
        SizeText(kLargestWindowPicture) +
        "); convert it with tavrel-batch, which paints large grids by bands");
  }
  const RenderSettings settings = WindowSettings(min, max, colors);
  if (settings.range) {
    CheckColorRange(settings.range->min, settings.range->max);
    CheckColorTableFileRange(*settings.range, settings.ramp);
  }
  RenderedGrid rendered;
  {
    const std::optional<LockedFile> file = LockedFile::TryOpen(path);
    if (file) CheckGridFileSize(format, file->size());
    std::optional<GridData> grid;
    try {
      if (file) grid = GridData::Read(*file, description.format);
      if (grid && format.storage == SampleStorage::kAscii) {
        CheckGridSamplesRead(format, grid->view().sample_count());
      }
    } catch (const IoError&) {
      // Unreadable, or changed while it was read: treated as a grid that cannot be opened.
    } catch (const ConvertError&) {
      // An ascii grid that does not read as numbers: the same.
    }
    rendered = grid ? RenderGrid(grid->view(), settings, description.extent, description.units)
                    : BlankGrid(description.format);
  }
  // A grid's own range is known once it is read.
  if (rendered.table) {
    CheckColorTableFileRange({rendered.table->range_min(), rendered.table->range_max()},
                             settings.ramp);
  }
  // The window writes through libpng's default encode and makes no thumbnail.
  const GridOutputs outputs = WriteGridOutputs(path, rendered, OutputSettings{});
  // A colour table that cannot be written fails the conversion, as the window reports it.
  if (outputs.failed == ".colors") throw IoError::FromErrno(outputs.error);
  return outputs;
}

}  // namespace tavrel
