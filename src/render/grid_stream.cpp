#include "render/grid_stream.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "grid/grid_source.h"
#include "platform/job_share.h"
#include "render/color_bar.h"
#include "render/legend.h"
#include "render/picture_source.h"

namespace tavrel {

namespace {

// Throws StopRequested once `stop` (when given) asks for it: before each band.
void CheckStop(const std::function<bool()>& stop) {
  if (stop && stop()) throw StopRequested();
}

// The share whose jobs work on a grid's bands: this thread's, for a grid whose bands can be read
// at once; none for one read as one stream, band after band (an ascii file).
JobShare* BandShare(const GridSource& source) {
  return source.streamed() ? nullptr : CurrentJobShare();
}

// Slots of bands in hand: one without a share; with one, twice its jobs, so that every job finds
// a band while the oldest is taken. `make` makes a slot.
template <typename Slot, typename Make>
std::vector<std::unique_ptr<Slot>> BandSlots(JobShare* share, Make&& make) {
  const std::size_t count = share ? 2 * static_cast<std::size_t>(share->jobs()) : 1;
  std::vector<std::unique_ptr<Slot>> in_hand;
  for (std::size_t i = 0; i < count; ++i) in_hand.push_back(make());
  return in_hand;
}

// Runs `work(slot, first, count)` for each band of `rows` rows in bands of `band_rows` on the
// jobs of `share` (or here, without one), each in a slot of its own (its `task`), and hands the
// slots to `take(slot, first, count)` on this thread, top band first. Asks `stop` before each
// band is started. A band's slot is used again once it was taken. Every band started is done
// when this returns or throws.
template <typename Slot, typename Work, typename Take>
void BandsInOrder(JobShare* share, std::vector<std::unique_ptr<Slot>>& in_hand, int rows,
                  int band_rows, const std::function<bool()>& stop, Work&& work, Take&& take) {
  const int bands = (rows + band_rows - 1) / band_rows;
  const int ring = static_cast<int>(in_hand.size());
  // Leaving by an error, the bands in hand are waited for (their errors dropped): they use `work`.
  struct WaitAll {
    std::vector<std::unique_ptr<Slot>>& in_hand;
    ~WaitAll() {
      for (const std::unique_ptr<Slot>& slot : in_hand) {
        try {
          slot->task.Wait();
        } catch (...) {
          // The error that left first is the one told.
        }
      }
    }
  } wait_all{in_hand};
  const auto start = [&](int b) {
    CheckStop(stop);
    Slot& slot = *in_hand[static_cast<std::size_t>(b % ring)];
    const int first = b * band_rows;
    const int count = std::min(band_rows, rows - first);
    slot.task.Post(share, [&work, &slot, first, count] { work(slot, first, count); });
  };
  for (int b = 0; b < std::min(bands, ring); ++b) start(b);
  for (int b = 0; b < bands; ++b) {
    Slot& slot = *in_hand[static_cast<std::size_t>(b % ring)];
    slot.task.Wait();
    const int first = b * band_rows;
    take(slot, first, std::min(band_rows, rows - first));
    if (b + ring < bands) start(b + ring);
  }
}

// The picture of a grid painted a band at a time: the legend's corner first (its rows come last
// in the picture), then each band painted, the corner composed in, and handed to the sinks.
// Holds the grid's file until it is let go, and what the painting needs from the rendered grid.
class BandedPicture : public PictureSource {
 public:
  BandedPicture(std::shared_ptr<const GridSource> source, const RenderedGrid& grid,
                ColorValue no_data, std::function<bool()> stop)
      : source_(std::move(source)),
        format_(source_->format()),
        width_(grid.width),
        height_(grid.height),
        table_(grid.table),
        own_(grid.own),
        title_(grid.title),
        classic_(grid.legend == LegendStyle::kClassic),
        no_data_(no_data),
        shade_(grid.shade),
        shade_geometry_(grid.shade_geometry),
        stop_(std::move(stop)) {
    if (table_ && table_->count() > 0 && grid.legend == LegendStyle::kBar) {
      bar_.emplace(GridColorBar(grid));
    }
  }

  bool banded() const override { return true; }
  void Pass(std::span<RowSink* const> sinks) override;

 private:
  // Paints the picture's `count` rows from `first` into rows 0 .. count - 1 of `band`: the map's
  // rows among them, white where the grid has no table to paint it through or below the map.
  void PaintBand(GridRows& reader, int first, int count, Bitmap& band) const {
    const Pixel white = PixelFromColor(kWhite);
    for (int y = 0; y < count; ++y) std::fill_n(band.ScanLine(y), band.width(), white);
    const int map_rows = std::clamp(format_.height - first, 0, count);
    if (!table_ || table_->count() == 0 || map_rows <= 0) return;
    if (!shade_) {
      PaintRows(Painted(reader.Read(first, map_rows)), *table_, 0, map_rows, band, no_data_);
      return;
    }
    // The band with a row above and below: its own rows painted, then shaded from all.
    const GridRows::Band around = reader.ReadAround(first, map_rows);
    const GridView view = Painted(around.view);
    PaintRows(view, *table_, around.above, map_rows, band, no_data_, -around.above);
    ShadeMapRows(view, first - around.above, format_.height, first, map_rows, *shade_,
                 shade_geometry_, band, 0);
  }

  // A band's samples in the table's steps, which a grid painted by its values takes from its
  // range.
  GridView Painted(const GridView& view) const {
    return view.InSteps({table_->scale(), view.steps().by_value});
  }

  std::shared_ptr<const GridSource> source_;
  GridFormat format_;  // the map's
  int width_;          // the picture's: the map's, and a colour bar's margin right of it
  int height_;         // and it may run below the map
  std::optional<ColorTable> table_;
  ValueRange own_;
  std::string title_;
  bool classic_;                 // the classic legend in the map's corner
  std::optional<ColorBar> bar_;  // or a colour bar in a margin
  ColorValue no_data_;
  std::optional<ShadeOptions> shade_;  // shaded relief, when asked for
  ShadeGeometry shade_geometry_;
  std::function<bool()> stop_;
};

// A band being painted: its reader, its pixels and the task that paints it.
struct BandSlot {
  BandSlot(const GridSource& source, int halo, int width)
      : reader(source.Rows(halo)), width(width) {}

  // The band's pixels, made for the first band painted in the slot by the job that paints it:
  // making them touches their memory, which the jobs then do side by side.
  Bitmap& Band() {
    if (!band) band.emplace(width, reader->band_rows());
    return *band;
  }

  std::unique_ptr<GridRows> reader;
  int width;
  std::optional<Bitmap> band;
  SharedTask task;  // last: waited for before the rest goes
};

void BandedPicture::Pass(std::span<RowSink* const> sinks) {
  const int map_width = format_.width;
  const int map_height = format_.height;
  // Bands are painted on the jobs of the share, several at once, and handed over in order.
  JobShare* share = BandShare(*source_);
  std::vector<std::unique_ptr<BandSlot>> in_hand = BandSlots<BandSlot>(
      share, [&] { return std::make_unique<BandSlot>(*source_, shade_ ? 1 : 0, width_); });
  GridRows& reader = *in_hand[0]->reader;
  const int band_rows = reader.band_rows();

  // The classic legend's corner, painted and drawn first: its rows come last in the map. It is
  // only as wide as the legend reaches, its title included, whatever the map's width. Only a
  // table with entries paints the grid and draws a legend.
  const bool has_legend = table_ && table_->count() > 0;
  const int legend_top =
      has_legend && classic_
          ? LegendTopRow(map_height, table_->range_max() - table_->range_min(), !title_.empty())
          : map_height;
  const int legend_columns = has_legend ? LegendColumns(map_width, title_) : 0;
  std::unique_ptr<Bitmap> legend;
  if (legend_top < map_height) {  // a one-value range has no legend
    legend = std::make_unique<Bitmap>(legend_columns, map_height - legend_top);
    Bitmap& band = in_hand[0]->Band();
    for (int first = legend_top; first < map_height; first += band_rows) {
      CheckStop(stop_);
      const int count = std::min(band_rows, map_height - first);
      PaintBand(reader, first, count, band);
      for (int y = 0; y < count; ++y) {
        std::copy_n(band.ScanLine(y), legend_columns, legend->ScanLine(first - legend_top + y));
      }
    }
    DrawLegend(*legend, *table_, own_.min, own_.max, map_height, legend_top, title_);
  }

  std::vector<Pixel> margin;  // a colour bar's rows of the band
  std::vector<const Pixel*> rows(static_cast<std::size_t>(band_rows));
  const auto paint = [this](BandSlot& slot, int first, int count) {
    PaintBand(*slot.reader, first, count, slot.Band());
  };
  const auto take = [&](BandSlot& slot, int first, int count) {
    if (bar_) bar_->DrawRows(first, count, margin);
    for (int y = 0; y < count; ++y) {
      Pixel* row = slot.band->ScanLine(y);
      if (bar_) {
        ComposePictureRow(row, map_width, margin.data() + std::size_t(y) * bar_->width(),
                          bar_->width(), row);
      }
      if (legend && first + y >= legend_top && first + y < map_height) {
        // The legend's corner over the painted row.
        std::copy_n(legend->ScanLine(first + y - legend_top), legend_columns, row);
      }
      rows[static_cast<std::size_t>(y)] = row;
    }
    for (RowSink* sink : sinks) sink->AddRows(rows.data(), count);
  };
  BandsInOrder(share, in_hand, height_, band_rows, stop_, paint, take);
  source_->CheckUnchanged();  // the picture is of one version of the grid, or of none
}

}  // namespace

void CountGridSamples(const GridSource& source, SampleHistogram& histogram) {
  const std::unique_ptr<GridRows> reader = source.Rows();
  const int height = source.format().height;
  for (int first = 0; first < height; first += reader->band_rows()) {
    histogram.Add(reader->Read(first, std::min(reader->band_rows(), height - first)));
  }
  source.CheckUnchanged();
}

RenderedGrid RenderGridByBands(std::shared_ptr<const LockedFile> file, const GridFormat& format,
                               const RenderSettings& settings,
                               const std::optional<MapExtent>& extent, const std::string& units,
                               std::function<bool()> stop) {
  // First pass: the grid's own range (its own values, when it is painted by them), a band at a
  // time.
  const std::shared_ptr<const GridSource> source =
      OpenGridFile(std::move(file), format, StepsFor(format, settings));
  const bool by_value = source->steps().by_value;
  std::optional<ValueRange> own;
  std::optional<RealRange> own_values;
  GridFill fill;
  {
    // Each band's range found on the jobs of the share, joined here.
    struct RangeSlot {
      explicit RangeSlot(const GridSource& source) : reader(source.Rows()) {}
      std::unique_ptr<GridRows> reader;
      std::optional<ValueRange> range;
      std::optional<RealRange> values;
      SharedTask task;  // last: waited for before the rest goes
    };
    JobShare* share = BandShare(*source);
    std::vector<std::unique_ptr<RangeSlot>> in_hand =
        BandSlots<RangeSlot>(share, [&] { return std::make_unique<RangeSlot>(*source); });
    BandsInOrder(
        share, in_hand, format.height, in_hand[0]->reader->band_rows(), stop,
        [by_value](RangeSlot& slot, int first, int count) {
          const GridView band = slot.reader->Read(first, count);
          if (by_value) {
            slot.values = band.OwnValues();
          } else {
            slot.range = band.OwnRange();
          }
        },
        [&own, &own_values](RangeSlot& slot, int, int) {
          if (const std::optional<ValueRange>& band = slot.range) {
            own = own ? ValueRange{std::min(own->min, band->min), std::max(own->max, band->max)}
                      : *band;
          }
          if (const std::optional<RealRange>& band = slot.values) {
            own_values = own_values ? RealRange{std::min(own_values->min, band->min),
                                                std::max(own_values->max, band->max)}
                                    : *band;
          }
        });
    fill = in_hand[0]->reader->Fill();
  }
  // The grid's percentiles, when asked for, by further passes.
  const auto samples = [&](SampleHistogram& histogram) {
    CheckStop(stop);
    CountGridSamples(*source, histogram);
  };
  RenderedGrid rendered =
      StartRender(format, source->steps(), own, own_values, settings, extent, units, samples);
  rendered.fill = fill;
  rendered.picture =
      std::make_unique<BandedPicture>(source, rendered, settings.no_data, std::move(stop));
  return rendered;
}

namespace {
std::atomic<std::size_t> g_banded_cells{0};
}  // namespace

bool PaintedByBands(const GridFormat& format) {
  const std::size_t set = g_banded_cells.load(std::memory_order_relaxed);
  return format.sample_count() > (set == 0 ? kBandedGridCells : set);
}

void SetBandedGridCellsForTesting(std::size_t cells) {
  g_banded_cells.store(cells, std::memory_order_relaxed);
}

}  // namespace tavrel
