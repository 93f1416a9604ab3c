#include "outputs/grid_outputs.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "outputs/color_table_file.h"
#include "outputs/png_sink.h"
#include "outputs/settings_description.h"
#include "outputs/thumbnail.h"
#include "platform/binary_writer.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/output_set.h"
#include "render/color_bar.h"

namespace tavrel {

namespace {

bool HasTable(const RenderedGrid& grid, const OutputSettings&) { return grid.table.has_value(); }
bool Always(const RenderedGrid&, const OutputSettings&) { return true; }

// Whether the plain file `path` holds exactly `bytes`.
bool FileHolds(const std::string& path, const std::string& bytes) {
  return ReadFileTail(path, bytes.size() + 1) == bytes;
}

// A whole PNG ends with its end chunk.
bool IsWholePng(const std::string& path, const RenderedGrid&, const OutputSettings&) {
  static constexpr char kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', '\xAE', 'B', '`', '\x82'};
  const std::optional<std::string> tail = ReadFileTail(path, sizeof kEnd);
  return tail && *tail == std::string_view(kEnd, sizeof kEnd);
}

bool ColorTableCurrent(const std::string& path, const RenderedGrid& grid, const OutputSettings&) {
  return ColorTableFileMatches(path, *grid.table);
}

void WriteColorTableOutput(const std::string& path, const RenderedGrid& grid,
                           const OutputSettings&) {
  WriteColorTableFile(path, *grid.table, TextWriter::Create::kNew);
}

// The picture as a PNG, in the encoder `output` chooses; a banded picture's rows are taken as
// they come.
std::unique_ptr<OutputSink> PngOutputSink(const std::string& path, const RenderedGrid& grid,
                                          const OutputSettings& output) {
  return std::make_unique<PngSink>(path, grid.width, grid.height, grid.alpha, output.compression,
                                   grid.picture && grid.picture->banded(),
                                   PixelsPerMetre(output.dpi));
}

bool HasThumbnail(const RenderedGrid&, const OutputSettings& output) {
  return output.thumbnail > 0;
}

// The thumbnail, gathered from the picture's rows as they pass and encoded when they have all
// passed.
class ThumbnailSink : public OutputSink {
 public:
  ThumbnailSink(const std::string& path, const RenderedGrid& grid, const OutputSettings& output)
      : path_(path),
        alpha_(grid.alpha),
        compression_(output.compression),
        builder_(grid.width, grid.height, output.thumbnail) {}

  void AddRows(const Pixel* const* rows, int count) override {
    for (int y = 0; y < count; ++y) builder_.AddRow(rows[y]);
  }

  void Finish() override {
    const std::vector<std::uint8_t> rgba = builder_.Finish();
    // Like its picture: with an alpha channel only when the picture has one.
    PngSink png(path_, builder_.width(), builder_.height(), alpha_, compression_);
    std::vector<Pixel> row(static_cast<std::size_t>(builder_.width()));
    for (int y = 0; y < builder_.height(); ++y) {
      const std::uint8_t* in = rgba.data() + std::size_t(y) * row.size() * 4;
      for (std::size_t x = 0; x < row.size(); ++x, in += 4) {
        row[x] = Pixel{in[3]} << 24 | Pixel{in[0]} << 16 | Pixel{in[1]} << 8 | in[2];
      }
      const Pixel* rows = row.data();
      png.AddRows(&rows, 1);
    }
    png.Finish();
  }

 private:
  std::string path_;
  bool alpha_;
  PngCompression compression_;
  ThumbnailBuilder builder_;
};

std::unique_ptr<OutputSink> ThumbnailOutputSink(const std::string& path, const RenderedGrid& grid,
                                                const OutputSettings& output) {
  return std::make_unique<ThumbnailSink>(path, grid, output);
}

// A world file places the PNG on the map; only for a positive cell size.
bool HasWorldFile(const RenderedGrid& grid, const OutputSettings&) {
  if (!grid.extent) return false;
  const MapExtent& e = *grid.extent;
  return e.max_x > e.min_x && e.max_y > e.min_y;
}

// Pixel width, two rotation terms, minus the pixel height, and the centre of the upper-left
// pixel: the six lines GIS programs read. The map is `columns` x `rows` pixels (its cells times
// the scale) below `rows_above` rows of the picture (a map title's margin).
std::vector<std::string> WorldFileLines(const MapExtent& extent, int columns, int rows,
                                        int rows_above = 0) {
  const double cell_width = (extent.max_x - extent.min_x) / columns;
  const double cell_height = (extent.max_y - extent.min_y) / rows;
  const double top = rows_above == 0 ? extent.max_y - cell_height / 2
                                     : extent.max_y + (rows_above - 0.5) * cell_height;
  std::vector<std::string> lines;
  for (const double value :
       {cell_width, 0.0, 0.0, -cell_height, extent.min_x + cell_width / 2, top}) {
    char number[64];
    const auto end = std::to_chars(number, number + sizeof number, value).ptr;
    lines.emplace_back(number, end);
  }
  return lines;
}

bool WorldFileCurrent(const std::string& path, const RenderedGrid& grid, const OutputSettings&) {
  std::string text;
  // Each line ended by CR LF, as TextWriter writes it.
  for (const std::string& line : WorldFileLines(*grid.extent, grid.map_pixel_width(),
                                                grid.map_pixel_height(), grid.map_top)) {
    text += line + "\r\n";
  }
  return FileHolds(path, text);
}

void WriteWorldFileOutput(const std::string& path, const RenderedGrid& grid,
                          const OutputSettings&) {
  // The map's pixels, whatever margin the picture has right of them, below or above.
  WriteWorldFile(path, *grid.extent, grid.map_pixel_width(), grid.map_pixel_height(), grid.map_top);
}

bool HasLegendFile(const RenderedGrid& grid, const OutputSettings& output) {
  return output.legend_file && grid.table && grid.table->count() > 0;
}

// The colour bar alone, as the margin of a picture with `--legend bar` would hold it.
void WriteLegendFile(const std::string& path, const RenderedGrid& grid,
                     const OutputSettings& output) {
  const ColorBar bar = GridColorBar(grid);
  PngSink png(path, bar.width(), bar.picture_height(), /*alpha=*/false, output.compression,
              /*streamed=*/false, PixelsPerMetre(output.dpi));
  constexpr int kBandRows = 256;
  std::vector<Pixel> margin;
  std::vector<const Pixel*> rows(kBandRows);
  for (int first = 0; first < bar.picture_height(); first += kBandRows) {
    const int count = std::min(kBandRows, bar.picture_height() - first);
    bar.DrawRows(first, count, margin);
    for (int y = 0; y < count; ++y) {
      rows[std::size_t(y)] = margin.data() + std::size_t(y) * std::size_t(bar.width());
    }
    png.AddRows(rows.data(), count);
  }
  png.Finish();
}

// The grid's settings that are not the defaults and that its other files cannot show.
std::string SettingsLines(const RenderedGrid& grid, const OutputSettings& output) {
  return SettingsLines(
      DescribeSettings(grid.settings, output),
      {grid.title, grid.table ? &*grid.table : nullptr, grid.shade_geometry.scale, grid.map_title});
}

bool HasSettingsRecord(const RenderedGrid& grid, const OutputSettings& output) {
  return !SettingsLines(grid, output).empty();
}

// The settings record: a line that says what the file is, then the settings' lines.
std::string SettingsRecord(const RenderedGrid& grid, const OutputSettings& output) {
  return "Tavrel: the settings that made this grid's outputs (others are the defaults)\n" +
         SettingsLines(grid, output);
}

void WriteSettingsRecord(const std::string& path, const RenderedGrid& grid,
                         const OutputSettings& output) {
  const std::string record = SettingsRecord(grid, output);
  BinaryWriter file(path, BinaryWriter::Create::kNew);
  file.Write(record.data(), record.size());
  if (!file.Close()) throw IoError::FromErrno(file.error());
}

bool SettingsRecordCurrent(const std::string& path, const RenderedGrid& grid,
                           const OutputSettings& output) {
  return FileHolds(path, SettingsRecord(grid, output));
}

}  // namespace

void WriteWorldFile(const std::string& path, const MapExtent& extent, int columns, int rows,
                    int rows_above) {
  TextWriter file(path, TextWriter::Create::kNew);
  for (const std::string& line : WorldFileLines(extent, columns, rows, rows_above)) {
    file.WriteLine(line);
  }
  file.Close();
}

namespace {

bool HasCrs(const RenderedGrid& grid, const OutputSettings&) { return !grid.crs.empty(); }

std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// GDAL's own side file of a dataset (its PAM), holding the coordinate reference system: GDAL
// and QGIS take it with the world file's placement for the PNG's.
std::string SideFileText(const RenderedGrid& grid) {
  std::string text = "<PAMDataset>\n  <SRS";
  if (!grid.crs_axes.empty()) text += " dataAxisToSRSAxisMapping=\"" + grid.crs_axes + "\"";
  return text + ">" + XmlEscaped(grid.crs) + "</SRS>\n</PAMDataset>\n";
}

void WriteSideFile(const std::string& path, const RenderedGrid& grid, const OutputSettings&) {
  const std::string text = SideFileText(grid);
  BinaryWriter file(path, BinaryWriter::Create::kNew);
  file.Write(text.data(), text.size());
  if (!file.Close()) throw IoError::FromErrno(file.error());
}

bool SideFileCurrent(const std::string& path, const RenderedGrid& grid, const OutputSettings&) {
  return FileHolds(path, SideFileText(grid));
}

}  // namespace

const std::vector<OutputWriter>& StandardOutputs() {
  static const std::vector<OutputWriter> writers = {
      {".colors", HasTable, WriteColorTableOutput, nullptr, ColorTableCurrent},
      {".png", Always, nullptr, PngOutputSink, IsWholePng},
      {".pgw", HasWorldFile, WriteWorldFileOutput, nullptr, WorldFileCurrent},
      {".png.aux.xml", HasCrs, WriteSideFile, nullptr, SideFileCurrent, true},
      {".thumb.png", HasThumbnail, nullptr, ThumbnailOutputSink, IsWholePng},
      {".legend.png", HasLegendFile, WriteLegendFile, nullptr, IsWholePng},
      {".tavrel", HasSettingsRecord, WriteSettingsRecord, nullptr, SettingsRecordCurrent},
  };
  return writers;
}

GridOutputs WriteGridOutputs(const std::string& grid_path, RenderedGrid& grid,
                             const OutputSettings& output,
                             const std::vector<OutputWriter>& writers) {
  OutputSet outputs;
  // Each wanted output's staged name, and its sink when it is made from the picture's rows.
  struct Staged {
    const OutputWriter* writer;
    std::string path;
    std::unique_ptr<OutputSink> sink;
  };
  std::vector<Staged> staged;
  const OutputWriter* writing = nullptr;
  try {
    std::vector<RowSink*> sinks;
    for (const OutputWriter& writer : writers) {
      writing = &writer;
      if (writer.rasters_only && !grid.raster) continue;
      if (!writer.wanted(grid, output)) {
        outputs.StageRemoval(grid_path + writer.suffix);  // a companion of an earlier conversion
        continue;
      }
      Staged& entry = staged.emplace_back(&writer, outputs.Stage(grid_path + writer.suffix));
      if (writer.sink) {
        entry.sink = writer.sink(entry.path, grid, output);
        sinks.push_back(entry.sink.get());
      }
    }
    // The sinks of what else is made of the grid (a film's frame), fed in the same pass; one
    // that takes an output's image data gets it from the first output that hands it over.
    std::vector<std::unique_ptr<ExtraSink>> extras;
    for (const ExtraSinkMaker& make : output.extra_sinks) {
      ExtraSink& extra = *extras.emplace_back(make(grid.width, grid.height, grid.alpha));
      if (const ImageDataRequest* wanted = extra.wanted_image_data()) {
        for (Staged& entry : staged) {
          if (entry.sink && entry.sink->KeepImageDataFor(*wanted)) break;
        }
      }
      sinks.push_back(&extra);
    }
    // Each file is written, or finished, in the outputs' order, so their times are in that
    // order too; the grid's one pass feeds every sink just before the first is finished.
    bool passed = false;
    for (Staged& entry : staged) {
      if (entry.sink && !passed) {
        writing = nullptr;  // what the pass throws is the grid's, not an output's
        grid.picture->Pass(sinks);
        passed = true;
      }
      writing = entry.writer;
      if (entry.sink) {
        entry.sink->Finish();
      } else {
        entry.writer->write(entry.path, grid, output);
      }
    }
    writing = nullptr;
    outputs.Commit();
  } catch (const IoError& error) {
    if (writing) return {false, writing->suffix, error.system_code(), {}};
    if (outputs.failed().empty()) throw;  // the grid's pass
    // Every name the set takes or removes is the grid's path and an output's suffix.
    const std::string& failed = outputs.failed();
    return {false,
            failed.starts_with(grid_path) ? failed.substr(grid_path.size()) : failed,
            error.system_code(),
            {}};
  }
  GridOutputs done{true, {}, 0, {}};
  for (const Staged& entry : staged) done.suffixes.emplace_back(entry.writer->suffix);
  return done;
}

std::optional<std::vector<std::string>> CurrentOutputs(const std::string& grid_path,
                                                       const RenderedGrid& grid,
                                                       const OutputSettings& output,
                                                       std::int64_t inputs_time,
                                                       const std::vector<OutputWriter>& writers) {
  std::vector<std::string> suffixes;
  std::int64_t earliest = inputs_time;
  for (const OutputWriter& writer : writers) {
    if (writer.rasters_only && !grid.raster) continue;
    const std::string path = grid_path + writer.suffix;
    const EntryType type = EntryTypeOf(path);
    if (!writer.wanted(grid, output)) {
      // A conversion now would remove it.
      if (type == EntryType::kFile || type == EntryType::kLink) return std::nullopt;
      continue;
    }
    if (type != EntryType::kFile) return std::nullopt;
    const std::optional<std::int64_t> time = FileModifiedNs(path);
    if (!time || *time < earliest || !writer.current(path, grid, output)) return std::nullopt;
    earliest = *time;
    suffixes.emplace_back(writer.suffix);
  }
  return suffixes;
}

}  // namespace tavrel
