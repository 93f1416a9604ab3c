#include "render/grid_outputs.h"

#include <charconv>

#include "platform/output_set.h"
#include "png/png_writer.h"
#include "render/color_table_file.h"

namespace tavrel {

namespace {

bool HasTable(const RenderedGrid& grid) { return grid.table.has_value(); }
bool Always(const RenderedGrid&) { return true; }

OutputStatus WriteColorTableOutput(const std::string& path, RenderedGrid& grid) {
  try {
    WriteColorTableFile(path, *grid.table, TextWriter::Create::kNew);
    return {true, 0};
  } catch (const IoError& error) {
    return {false, error.system_code()};
  }
}

OutputStatus WritePngOutput(const std::string& path, RenderedGrid& grid) {
  if (grid.write_png) {
    const PngWriteResult png = grid.write_png(path, grid);
    return {png.written, png.error};
  }
  Bitmap& image = *grid.image;
  if (grid.alpha) {
    const PngWriteResult png =
        WriteBitmapPngWithAlpha(path, PngCreate::kNew, image.Handle(), kSoftwareText);
    return {png.written, png.error};
  }
  const PngWriteResult png = WriteBitmapPng(path, PngCreate::kNew, image.Handle(), image.width(),
                                            image.height(), kSoftwareText);
  return {png.written, png.error};
}

// A world file places the PNG on the map; only for a positive cell size.
bool HasWorldFile(const RenderedGrid& grid) {
  if (!grid.extent) return false;
  const MapExtent& e = *grid.extent;
  return e.max_x > e.min_x && e.max_y > e.min_y;
}

OutputStatus WriteWorldFileOutput(const std::string& path, RenderedGrid& grid) {
  try {
    WriteWorldFile(path, *grid.extent, grid.width, grid.height);
    return {true, 0};
  } catch (const IoError& error) {
    return {false, error.system_code()};
  }
}

}  // namespace

void WriteWorldFile(const std::string& path, const MapExtent& extent, int columns, int rows) {
  const double cell_width = (extent.max_x - extent.min_x) / columns;
  const double cell_height = (extent.max_y - extent.min_y) / rows;
  const auto text = [](double value) {
    char number[64];
    const auto end = std::to_chars(number, number + sizeof number, value).ptr;
    return std::string(number, end);
  };
  TextWriter file(path, TextWriter::Create::kNew);
  // Cell width, two rotation terms, minus the cell height, and the centre of the upper-left
  // cell: the six lines GIS programs read.
  for (const double value : {cell_width, 0.0, 0.0, -cell_height, extent.min_x + cell_width / 2,
                             extent.max_y - cell_height / 2}) {
    file.WriteLine(text(value));
  }
  file.Close();
}

const std::vector<OutputWriter>& StandardOutputs() {
  static const std::vector<OutputWriter> writers = {
      {".colors", HasTable, WriteColorTableOutput},
      {".png", Always, WritePngOutput},
      {".pgw", HasWorldFile, WriteWorldFileOutput},
  };
  return writers;
}

GridOutputs WriteGridOutputs(const std::string& grid_path, RenderedGrid& grid,
                             const std::vector<OutputWriter>& writers) {
  OutputSet outputs;
  std::vector<const OutputWriter*> staged;
  for (const OutputWriter& writer : writers) {
    if (!writer.wanted(grid)) continue;
    const OutputStatus status = writer.write(outputs.Stage(grid_path + writer.suffix), grid);
    if (!status.written) return {false, writer.suffix, status.error};
    staged.push_back(&writer);
  }
  try {
    outputs.Commit();
  } catch (const IoError& error) {
    return {false, staged[outputs.moved()]->suffix, error.system_code()};
  }
  return {true, {}, 0};
}

}  // namespace tavrel
