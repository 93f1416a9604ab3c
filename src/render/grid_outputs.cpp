#include "render/grid_outputs.h"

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
  Bitmap& image = *grid.image;
  const PngWriteResult png = WriteBitmapPng(path, PngCreate::kNew, image.Handle(), image.width(),
                                            image.height(), kSoftwareText);
  return {png.written, png.error};
}

}  // namespace

const std::vector<OutputWriter>& StandardOutputs() {
  static const std::vector<OutputWriter> writers = {
      {".colors", HasTable, WriteColorTableOutput},
      {".png", Always, WritePngOutput},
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
