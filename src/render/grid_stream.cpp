#include "render/grid_stream.h"

#include <algorithm>
#include <vector>

#include "render/grid_bands.h"
#include "render/legend.h"
#include "render/picture_source.h"

namespace tavrel {

namespace {

// Throws StopRequested once `stop` (when given) asks for it: before each band.
void CheckStop(const std::function<bool()>& stop) {
  if (stop && stop()) throw StopRequested();
}

// The picture of a grid painted a band at a time: the legend's corner first (its rows come last
// in the picture), then each band painted, the corner composed in, and handed to the sinks.
// Holds the grid's file until it is let go, and what the painting needs from the rendered grid.
class BandedPicture : public PictureSource {
 public:
  BandedPicture(std::shared_ptr<const LockedFile> file, const GridFormat& format,
                const RenderedGrid& grid, ColorValue no_data, std::function<bool()> stop)
      : file_(std::move(file)),
        format_(format),
        table_(grid.table),
        own_(grid.own),
        title_(grid.title),
        no_data_(no_data),
        stop_(std::move(stop)) {}

  bool banded() const override { return true; }
  void Pass(std::span<RowSink* const> sinks) override;

 private:
  // Paints `count` rows from `first` into rows 0 .. count - 1 of `band`, white where the grid
  // has no table to paint it through.
  void PaintBand(BandReader& reader, int first, int count, Bitmap& band) const {
    const Pixel white = PixelFromColor(kWhite);
    for (int y = 0; y < count; ++y) std::fill_n(band.ScanLine(y), band.width(), white);
    if (table_ && table_->count() > 0) {
      PaintRows(reader.Read(first, count), *table_, 0, count, band, no_data_);
    }
  }

  std::shared_ptr<const LockedFile> file_;
  GridFormat format_;
  std::optional<ColorTable> table_;
  ValueRange own_;
  std::string title_;
  ColorValue no_data_;
  std::function<bool()> stop_;
};

void BandedPicture::Pass(std::span<RowSink* const> sinks) {
  const int width = format_.width;
  const int height = format_.height;
  BandReader reader(*file_, format_);
  const int band_rows = reader.band_rows();
  Bitmap band(width, band_rows);

  // The legend's corner, painted and drawn first. It is only as wide as the legend reaches, its
  // title included, whatever the picture's width. Only a table with entries paints the grid and
  // draws a legend.
  const bool has_legend = table_ && table_->count() > 0;
  const int legend_top =
      has_legend ? LegendTopRow(height, table_->range_max() - table_->range_min(), !title_.empty())
                 : height;
  const int legend_columns = has_legend ? LegendColumns(width, title_) : 0;
  std::unique_ptr<Bitmap> legend;
  if (has_legend && legend_top < height) {  // a one-value range has no legend
    legend = std::make_unique<Bitmap>(legend_columns, height - legend_top);
    for (int first = legend_top; first < height; first += band_rows) {
      CheckStop(stop_);
      const int count = std::min(band_rows, height - first);
      PaintBand(reader, first, count, band);
      for (int y = 0; y < count; ++y) {
        std::copy_n(band.ScanLine(y), legend_columns, legend->ScanLine(first - legend_top + y));
      }
    }
    DrawLegend(*legend, *table_, own_.min, own_.max, height, legend_top, title_);
    legend->Handle();  // ends the drawing, so the pixels hold the texts
  }

  std::vector<const Pixel*> rows(static_cast<std::size_t>(band_rows));
  for (int first = 0; first < height; first += band_rows) {
    CheckStop(stop_);
    const int count = std::min(band_rows, height - first);
    PaintBand(reader, first, count, band);
    for (int y = 0; y < count; ++y) {
      Pixel* row = band.ScanLine(y);
      if (first + y >= legend_top) {
        // The legend's corner over the painted row.
        std::copy_n(legend->ScanLine(first + y - legend_top), legend_columns, row);
      }
      rows[static_cast<std::size_t>(y)] = row;
    }
    for (RowSink* sink : sinks) sink->AddRows(rows.data(), count);
  }
  file_->CheckUnchanged();  // the picture is of one version of the grid, or of none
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
  rendered.picture = std::make_unique<BandedPicture>(std::move(file), format, rendered,
                                                     settings.no_data, std::move(stop));
  return rendered;
}

}  // namespace tavrel
