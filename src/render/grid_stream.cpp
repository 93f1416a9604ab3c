#include "render/grid_stream.h"

#include <algorithm>
#include <vector>

#include "png/png_writer.h"
#include "render/ascii_grid.h"
#include "render/color_bar.h"
#include "render/legend.h"
#include "render/output_settings.h"
#include "render/thumbnail.h"

namespace tavrel {

namespace {

constexpr std::size_t kBandCells = std::size_t{1} << 20;

// Reads bands of whole rows of a grid file; rows the file does not hold stay out of the view.
// An ascii grid's numbers are decoded as the file streams: its bands are read in order, and a
// band before the last one read starts the file over.
class BandReader {
 public:
  BandReader(const LockedFile& file, const GridFormat& format)
      : file_(file),
        format_(format),
        rows_(static_cast<int>(std::clamp<std::size_t>(kBandCells / std::size_t(format.width), 1,
                                                       std::size_t(format.height)))) {
    const std::size_t cells = std::size_t(rows_) * format.width;
    if (format.storage == SampleStorage::kAscii) {
      ascii_.emplace(file, format);
      samples_.resize(cells);
    } else {
      bytes_.resize(cells * format.sample_bytes());
    }
  }

  int band_rows() const { return rows_; }

  // The view of rows first .. first + count - 1 (count <= band_rows()).
  GridView Read(int first, int count) {
    if (ascii_) return ReadAscii(first, count);
    const std::uint64_t row_bytes = std::uint64_t(format_.width) * format_.sample_bytes();
    const std::uint64_t start = std::uint64_t(first) * row_bytes;
    const std::uint64_t end = std::min<std::uint64_t>(start + count * row_bytes, file_.size());
    const std::size_t size = end > start ? static_cast<std::size_t>(end - start) : 0;
    if (size > 0) file_.ReadAt(start, bytes_.data(), size);
    GridFormat band = format_;
    band.height = count;
    return GridView(band, bytes_.data(), size);
  }

  // How much of the grid the file holds. REQUIRES: every band was read, in order.
  GridFill Fill() {
    if (!ascii_) {
      return {std::min<std::size_t>(file_.size() / format_.sample_bytes(), format_.sample_count()),
              file_.size() > format_.file_bytes()};
    }
    const std::size_t samples = ascii_->position();
    return {samples, samples == format_.sample_count() && ascii_->MoreText()};
  }

 private:
  GridView ReadAscii(int first, int count) {
    const std::size_t start = std::size_t(first) * std::size_t(format_.width);
    if (ascii_->position() > start) ascii_->Rewind();
    ascii_->Skip(start - ascii_->position());
    std::size_t samples = 0;
    if (ascii_->position() == start) {  // else the file ended before the band
      samples = ascii_->Read(samples_.data(), std::size_t(count) * format_.width);
    }
    GridFormat band = DecodedFormat(format_);
    band.height = count;
    return GridView(band, reinterpret_cast<const std::byte*>(samples_.data()),
                    samples * sizeof(std::int32_t));
  }

  const LockedFile& file_;
  GridFormat format_;
  int rows_;
  std::vector<std::byte> bytes_;            // a binary grid's band
  std::optional<AsciiSampleReader> ascii_;  // an ascii grid's
  std::vector<std::int32_t> samples_;       // and its band, decoded
};

// Throws StopRequested once `stop` (when given) asks for it: before each band.
void CheckStop(const std::function<bool()>& stop) {
  if (stop && stop()) throw StopRequested();
}

void FillWhite(Bitmap& image, int rows) {
  const Pixel white = PixelFromColor(kWhite);
  for (int y = 0; y < rows; ++y) std::fill_n(image.ScanLine(y), image.width(), white);
}

// Paints the grid's bands and hands their rows, with the legend composed in, to the encoder
// `output` names (and to the thumbnail, when it asks for one).
PngWriteResult WriteBandedPng(const std::string& path, const LockedFile& file,
                              const GridFormat& format, RenderedGrid& grid,
                              const OutputSettings& output, ColorValue no_data,
                              const std::function<bool()>& stop) {
  const std::optional<ColorTable>& table = grid.table;
  const ValueRange& own = grid.own;
  const int width = format.width;
  const int height = format.height;
  BandReader reader(file, format);
  const int band_rows = reader.band_rows();
  Bitmap band(width, band_rows);

  // The legend's corner, painted and drawn first: its rows come last in the image. It is only
  // as wide as the legend reaches, its title included, whatever the picture's width.
  // Only a table with entries paints the grid and draws a legend.
  const bool has_legend = table && table->count() > 0;
  const bool classic = grid.legend == LegendStyle::kClassic;
  const int legend_top =
      has_legend && classic
          ? LegendTopRow(height, table->range_max() - table->range_min(), !grid.title.empty())
          : height;
  const int legend_columns = has_legend ? LegendColumns(width, grid.title) : 0;
  std::unique_ptr<Bitmap> legend;
  if (has_legend && legend_top < height) {  // a one-value range has no legend
    legend = std::make_unique<Bitmap>(legend_columns, height - legend_top);
    for (int first = legend_top; first < height; first += band_rows) {
      CheckStop(stop);
      const int count = std::min(band_rows, height - first);
      FillWhite(band, count);
      PaintRows(reader.Read(first, count), *table, 0, count, band, no_data);
      for (int y = 0; y < count; ++y) {
        std::copy_n(band.ScanLine(y), legend_columns, legend->ScanLine(first - legend_top + y));
      }
    }
    DrawLegend(*legend, *table, own.min, own.max, height, legend_top, grid.title);
    legend->Handle();  // ends the drawing, so the pixels hold the texts
  }

  // A colour bar's margin right of the map, drawn a band at a time; the picture may run below
  // the map.
  std::optional<ColorBar> bar;
  std::vector<Pixel> margin;
  if (has_legend && grid.legend == LegendStyle::kBar) bar.emplace(GridColorBar(grid));
  const int picture_width = grid.width;
  const int picture_height = grid.height;

  const std::size_t channels = grid.alpha ? 4 : 3;
  PngEncoder png(path, PngCreate::kNew, picture_width, picture_height, kSoftwareText, grid.alpha,
                 output.compression, /*streamed=*/true);
  std::optional<ThumbnailBuilder> thumbnail;
  if (output.thumbnail > 0) thumbnail.emplace(picture_width, picture_height, output.thumbnail);
  std::vector<std::uint8_t> bytes(std::size_t(picture_width) * channels * band_rows);
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(band_rows));
  std::vector<Pixel> composed(static_cast<std::size_t>(picture_width));
  for (int first = 0; first < picture_height; first += band_rows) {
    CheckStop(stop);
    const int count = std::min(band_rows, picture_height - first);
    const int map_rows = std::clamp(height - first, 0, count);
    FillWhite(band, count);
    if (has_legend && map_rows > 0) {
      PaintRows(reader.Read(first, map_rows), *table, 0, map_rows, band, no_data);
    }
    if (bar) bar->DrawRows(first, count, margin);
    for (int y = 0; y < count; ++y) {
      const Pixel* row = band.ScanLine(y);
      if (bar) {
        ComposePictureRow(row, width, margin.data() + std::size_t(y) * bar->width(), bar->width(),
                          composed.data());
        row = composed.data();
      }
      if (legend && first + y >= legend_top) {
        // The legend's corner over the painted row.
        std::copy_n(row, width, composed.data());
        std::copy_n(legend->ScanLine(first + y - legend_top), legend_columns, composed.data());
        row = composed.data();
      }
      std::uint8_t* out = bytes.data() + std::size_t(y) * picture_width * channels;
      rows[static_cast<std::size_t>(y)] = out;
      PixelRowToBytes(row, picture_width, grid.alpha, out);
      if (thumbnail) thumbnail->AddRow(row);
    }
    png.WriteRows(rows.data(), count);
  }
  const PngWriteResult result = png.Finish();
  if (thumbnail) grid.thumbnail_rows = thumbnail->Finish();
  file.CheckUnchanged();  // the picture is of one version of the grid, or of none
  return result;
}

}  // namespace

void CountGridSamples(const LockedFile& file, const GridFormat& format,
                      SampleHistogram& histogram) {
  BandReader reader(file, format);
  for (int first = 0; first < format.height; first += reader.band_rows()) {
    histogram.Add(reader.Read(first, std::min(reader.band_rows(), format.height - first)));
  }
  file.CheckUnchanged();
}

RenderedGrid RenderGridByBands(std::shared_ptr<const LockedFile> file, const GridFormat& format,
                               const RenderSettings& settings,
                               const std::optional<MapExtent>& extent, const std::string& units,
                               std::function<bool()> stop) {
  // First pass: the grid's own range, a band at a time.
  std::optional<ValueRange> own;
  GridFill fill;
  {
    BandReader reader(*file, format);
    for (int first = 0; first < format.height; first += reader.band_rows()) {
      CheckStop(stop);
      const int count = std::min(reader.band_rows(), format.height - first);
      if (const std::optional<ValueRange> band = reader.Read(first, count).OwnRange()) {
        own =
            own ? ValueRange{std::min(own->min, band->min), std::max(own->max, band->max)} : *band;
      }
    }
    fill = reader.Fill();
  }
  // The grid's percentiles, when asked for, by further passes.
  const auto samples = [&](SampleHistogram& histogram) {
    CheckStop(stop);
    CountGridSamples(*file, format, histogram);
  };
  RenderedGrid rendered = StartRender(format, own, settings, extent, units, samples);
  rendered.fill = fill;
  rendered.write_png = [file, format, no_data = settings.no_data, stop = std::move(stop)](
                           const std::string& path, RenderedGrid& grid,
                           const OutputSettings& output) {
    return WriteBandedPng(path, *file, format, grid, output, no_data, stop);
  };
  return rendered;
}

}  // namespace tavrel
