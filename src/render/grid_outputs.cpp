#include "render/grid_outputs.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/binary_writer.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/output_set.h"
#include "png/png_writer.h"
#include "render/color_bar.h"
#include "render/color_table_file.h"
#include "render/thumbnail.h"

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

OutputStatus WriteColorTableOutput(const std::string& path, RenderedGrid& grid,
                                   const OutputSettings&) {
  try {
    WriteColorTableFile(path, *grid.table, TextWriter::Create::kNew);
    return {true, 0};
  } catch (const IoError& error) {
    return {false, error.system_code()};
  }
}

OutputStatus WritePngOutput(const std::string& path, RenderedGrid& grid,
                            const OutputSettings& output) {
  if (grid.write_png) {
    const PngWriteResult png = grid.write_png(path, grid, output);
    return {png.written, png.error};
  }
  Bitmap& image = *grid.image;
  if (output.compression == PngCompression::kDefault) {
    // libpng's default encode through the window's own writer: the window's bytes.
    const PngWriteResult png =
        grid.alpha ? WriteBitmapPngWithAlpha(path, PngCreate::kNew, image.Handle(), kSoftwareText)
                   : WriteBitmapPng(path, PngCreate::kNew, image.Handle(), image.width(),
                                    image.height(), kSoftwareText);
    return {png.written, png.error};
  }
  image.Handle();  // ends the legend's drawing
  PngEncoder png(path, PngCreate::kNew, image.width(), image.height(), kSoftwareText, grid.alpha,
                 output.compression);
  std::vector<std::uint8_t> bytes(std::size_t(image.width()) * 4);
  for (int y = 0; y < image.height(); ++y) {
    PixelRowToBytes(image.ScanLine(y), image.width(), grid.alpha, bytes.data());
    const std::uint8_t* row = bytes.data();
    png.WriteRows(&row, 1);
  }
  const PngWriteResult result = png.Finish();
  return {result.written, result.error};
}

bool HasThumbnail(const RenderedGrid&, const OutputSettings& output) {
  return output.thumbnail > 0;
}

OutputStatus WriteThumbnailOutput(const std::string& path, RenderedGrid& grid,
                                  const OutputSettings& output) {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  if (!grid.thumbnail_rows && !grid.image) return {false, 0};  // nothing was painted
  if (grid.thumbnail_rows) {
    const ThumbnailBuilder size(grid.width, grid.height, output.thumbnail);
    width = size.width();
    height = size.height();
    rgba = std::move(*grid.thumbnail_rows);
  } else {
    Bitmap& image = *grid.image;
    image.Handle();
    ThumbnailBuilder builder(image.width(), image.height(), output.thumbnail);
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
  PngEncoder png(path, PngCreate::kNew, width, height, kSoftwareText, grid.alpha,
                 output.compression);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + std::size_t(y) * row_bytes;
    png.WriteRows(&row, 1);
  }
  const PngWriteResult result = png.Finish();
  return {result.written, result.error};
}

// A world file places the PNG on the map; only for a positive cell size.
bool HasWorldFile(const RenderedGrid& grid, const OutputSettings&) {
  if (!grid.extent) return false;
  const MapExtent& e = *grid.extent;
  return e.max_x > e.min_x && e.max_y > e.min_y;
}

// Cell width, two rotation terms, minus the cell height, and the centre of the upper-left
// cell: the six lines GIS programs read.
std::vector<std::string> WorldFileLines(const MapExtent& extent, int columns, int rows) {
  const double cell_width = (extent.max_x - extent.min_x) / columns;
  const double cell_height = (extent.max_y - extent.min_y) / rows;
  std::vector<std::string> lines;
  for (const double value : {cell_width, 0.0, 0.0, -cell_height, extent.min_x + cell_width / 2,
                             extent.max_y - cell_height / 2}) {
    char number[64];
    const auto end = std::to_chars(number, number + sizeof number, value).ptr;
    lines.emplace_back(number, end);
  }
  return lines;
}

bool WorldFileCurrent(const std::string& path, const RenderedGrid& grid, const OutputSettings&) {
  std::string text;
  // Each line ended by CR LF, as TextWriter writes it.
  for (const std::string& line : WorldFileLines(*grid.extent, grid.map_width, grid.map_height)) {
    text += line + "\r\n";
  }
  return FileHolds(path, text);
}

OutputStatus WriteWorldFileOutput(const std::string& path, RenderedGrid& grid,
                                  const OutputSettings&) {
  try {
    // The map's cells, whatever margin the picture has right of them or below.
    WriteWorldFile(path, *grid.extent, grid.map_width, grid.map_height);
    return {true, 0};
  } catch (const IoError& error) {
    return {false, error.system_code()};
  }
}

bool HasLegendFile(const RenderedGrid& grid, const OutputSettings& output) {
  return output.legend_file && grid.table && grid.table->count() > 0;
}

// The colour bar alone, as the margin of a picture with `--legend bar` would hold it.
OutputStatus WriteLegendFile(const std::string& path, RenderedGrid& grid,
                             const OutputSettings& output) {
  const ColorBar bar = GridColorBar(grid);
  PngEncoder png(path, PngCreate::kNew, bar.width(), bar.picture_height(), kSoftwareText,
                 /*alpha=*/false, output.compression);
  constexpr int kBandRows = 256;
  std::vector<Pixel> margin;
  std::vector<std::uint8_t> bytes(std::size_t(bar.width()) * 3);
  for (int first = 0; first < bar.picture_height(); first += kBandRows) {
    const int count = std::min(kBandRows, bar.picture_height() - first);
    bar.DrawRows(first, count, margin);
    for (int y = 0; y < count; ++y) {
      PixelRowToBytes(margin.data() + std::size_t(y) * bar.width(), bar.width(), false,
                      bytes.data());
      const std::uint8_t* row = bytes.data();
      png.WriteRows(&row, 1);
    }
  }
  const PngWriteResult result = png.Finish();
  return {result.written, result.error};
}

// `text` on one line: backslashes and control characters written as escapes.
std::string EscapedText(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      escaped += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The grid's settings that are not the defaults and that its other files cannot show (the
// colour table file shows the range and the ramp's colours), one "key: value" line each in a
// fixed order, so that the same settings always give the same bytes. Empty for the defaults.
std::string SettingsLines(const RenderedGrid& grid, const OutputSettings& output) {
  std::string lines;
  char line[64];
  if (output.compression != PngCompression::kDefault) {
    lines += output.compression == PngCompression::kFast ? "compression: fast\n"
                                                         : "compression: small\n";
  }
  if (grid.no_data != kWhite) {
    std::snprintf(line, sizeof line, "no-data colour: %02X%02X%02X%02X\n", GetRValue(grid.no_data),
                  GetGValue(grid.no_data), GetBValue(grid.no_data), GetAValue(grid.no_data));
    lines += line;
  }
  if (grid.alpha) {
    // The picture has an alpha channel; the colour table file holds no alpha, so the table's
    // is recorded as a digest (64-bit FNV-1a over each entry's alpha, in order).
    std::uint64_t digest = 0xCBF29CE484222325;
    if (grid.table) {
      grid.table->ForEachEntry([&digest](std::int32_t, ColorValue color) {
        digest = (digest ^ GetAValue(color)) * 0x100000001B3;
      });
    }
    std::snprintf(line, sizeof line, "table alpha: %016llX\n",
                  static_cast<unsigned long long>(digest));
    lines += line;
  }
  if (output.thumbnail > 0) lines += "thumbnail: " + std::to_string(output.thumbnail) + "\n";
  if (!grid.title.empty()) lines += "title: " + EscapedText(grid.title) + "\n";
  if (grid.legend == LegendStyle::kBar) lines += "legend: bar\n";
  if (grid.legend == LegendStyle::kNone) lines += "legend: none\n";
  if (grid.stretch != Stretch::kLinear) {
    lines += std::string("stretch: ") + StretchName(grid.stretch) + "\n";
  }
  return lines;
}

bool HasSettingsRecord(const RenderedGrid& grid, const OutputSettings& output) {
  return !SettingsLines(grid, output).empty();
}

// The settings record: a line that says what the file is, then the settings' lines.
std::string SettingsRecord(const RenderedGrid& grid, const OutputSettings& output) {
  return "Tavrel: the settings that made this grid's outputs (others are the defaults)\n" +
         SettingsLines(grid, output);
}

OutputStatus WriteSettingsRecord(const std::string& path, RenderedGrid& grid,
                                 const OutputSettings& output) {
  const std::string record = SettingsRecord(grid, output);
  BinaryWriter file(path, BinaryWriter::Create::kNew);
  file.Write(record.data(), record.size());
  const bool written = file.Close();
  return {written, file.error()};
}

bool SettingsRecordCurrent(const std::string& path, const RenderedGrid& grid,
                           const OutputSettings& output) {
  return FileHolds(path, SettingsRecord(grid, output));
}

}  // namespace

void WriteWorldFile(const std::string& path, const MapExtent& extent, int columns, int rows) {
  TextWriter file(path, TextWriter::Create::kNew);
  for (const std::string& line : WorldFileLines(extent, columns, rows)) file.WriteLine(line);
  file.Close();
}

const std::vector<OutputWriter>& StandardOutputs() {
  static const std::vector<OutputWriter> writers = {
      {".colors", HasTable, WriteColorTableOutput, ColorTableCurrent},
      {".png", Always, WritePngOutput, IsWholePng},
      {".pgw", HasWorldFile, WriteWorldFileOutput, WorldFileCurrent},
      {".thumb.png", HasThumbnail, WriteThumbnailOutput, IsWholePng},
      {".legend.png", HasLegendFile, WriteLegendFile, IsWholePng},
      {".tavrel", HasSettingsRecord, WriteSettingsRecord, SettingsRecordCurrent},
  };
  return writers;
}

GridOutputs WriteGridOutputs(const std::string& grid_path, RenderedGrid& grid,
                             const OutputSettings& output,
                             const std::vector<OutputWriter>& writers) {
  OutputSet outputs;
  std::vector<const OutputWriter*> staged;
  for (const OutputWriter& writer : writers) {
    if (!writer.wanted(grid, output)) {
      outputs.StageRemoval(grid_path + writer.suffix);  // a companion of an earlier conversion
      continue;
    }
    const OutputStatus status =
        writer.write(outputs.Stage(grid_path + writer.suffix), grid, output);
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

std::optional<std::vector<std::string>> CurrentOutputs(const std::string& grid_path,
                                                       const RenderedGrid& grid,
                                                       const OutputSettings& output,
                                                       std::int64_t inputs_time,
                                                       const std::vector<OutputWriter>& writers) {
  std::vector<std::string> suffixes;
  std::int64_t earliest = inputs_time;
  for (const OutputWriter& writer : writers) {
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
