#include "render/grid_outputs.h"

#include <algorithm>
#include <charconv>

#include "platform/output_set.h"
#include "png/png_writer.h"
#include "render/color_table_file.h"
#include "render/thumbnail.h"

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
  if (grid.compression == PngCompression::kDefault) {
    // libpng's default encode through the window's own writer: the window's bytes.
    const PngWriteResult png =
        grid.alpha ? WriteBitmapPngWithAlpha(path, PngCreate::kNew, image.Handle(), kSoftwareText)
                   : WriteBitmapPng(path, PngCreate::kNew, image.Handle(), image.width(),
                                    image.height(), kSoftwareText);
    return {png.written, png.error};
  }
  image.Handle();  // ends the legend's drawing
  PngEncoder png(path, PngCreate::kNew, image.width(), image.height(), kSoftwareText, grid.alpha,
                 grid.compression);
  std::vector<std::uint8_t> bytes(std::size_t(image.width()) * 4);
  for (int y = 0; y < image.height(); ++y) {
    PixelRowToBytes(image.ScanLine(y), image.width(), grid.alpha, bytes.data());
    const std::uint8_t* row = bytes.data();
    png.WriteRows(&row, 1);
  }
  const PngWriteResult result = png.Finish();
  return {result.written, result.error};
}

bool HasThumbnail(const RenderedGrid& grid) {
  return grid.thumbnail > 0 && (grid.image || grid.thumbnail_rows);
}

OutputStatus WriteThumbnailOutput(const std::string& path, RenderedGrid& grid) {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  if (grid.thumbnail_rows) {
    const ThumbnailBuilder size(grid.width, grid.height, grid.thumbnail);
    width = size.width();
    height = size.height();
    rgba = std::move(*grid.thumbnail_rows);
  } else {
    Bitmap& image = *grid.image;
    image.Handle();
    ThumbnailBuilder builder(image.width(), image.height(), grid.thumbnail);
    for (int y = 0; y < image.height(); ++y) builder.AddRow(image.ScanLine(y));
    width = builder.width();
    height = builder.height();
    rgba = builder.Finish();
  }
  // Without alpha the thumbnail is truecolour like its picture.
  if (!grid.alpha) {
    for (std::size_t from = 0, to = 0; from < rgba.size(); from += 4, to += 3) {
      std::copy_n(rgba.begin() + std::ptrdiff_t(from), 3, rgba.begin() + std::ptrdiff_t(to));
    }
  }
  const std::size_t row_bytes = std::size_t(width) * (grid.alpha ? 4 : 3);
  PngEncoder png(path, PngCreate::kNew, width, height, kSoftwareText, grid.alpha, grid.compression);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + std::size_t(y) * row_bytes;
    png.WriteRows(&row, 1);
  }
  const PngWriteResult result = png.Finish();
  return {result.written, result.error};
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
      {".thumb.png", HasThumbnail, WriteThumbnailOutput},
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
    if (!status.written) return {false, writer.suffix, status.error, {}};
    staged.push_back(&writer);
  }
  try {
    outputs.Commit();
  } catch (const IoError& error) {
    // Every name the set takes or removes is the grid's path and an output's suffix.
    const std::string& failed = outputs.failed();
    return {false,
            failed.starts_with(grid_path) ? failed.substr(grid_path.size()) : failed,
            error.system_code(),
            {}};
  }
  GridOutputs done{true, {}, 0, {}};
  for (const OutputWriter* writer : staged) done.suffixes.push_back(writer->suffix);
  return done;
}

}  // namespace tavrel
