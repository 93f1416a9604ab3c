#include "render/grid_stream.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "grid/grid_source.h"
#include "platform/job_share.h"
#include "render/grid_painter.h"
#include "render/picture_source.h"

namespace tavrel {

namespace {

// Throws StopRequested once `stop` (when given) asks for it: before each band.
void CheckStop(const std::function<bool()>& stop) {
  if (stop && stop()) throw StopRequested();
}

// The share whose jobs work on a grid's bands: this thread's, for a grid whose bands can be read
// at once; none for one read as one stream, band after band (an ascii file), nor for one held
// whole, which is one band.
JobShare* BandShare(const GridSource& source) {
  return source.streamed() || source.held() ? nullptr : CurrentJobShare();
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
// in the picture), then each band painted and composed, and handed to the sinks. Holds the
// grid's source until it is let go.
class BandedPicture : public PictureSource {
 public:
  BandedPicture(std::shared_ptr<const GridSource> source, const RenderedGrid& grid,
                std::function<bool()> stop)
      : source_(std::move(source)),
        width_(grid.width),
        height_(grid.height),
        stop_(std::move(stop)) {
    if (grid.table && grid.table->count() > 0) painter_.emplace(grid);
  }

  bool banded() const override { return true; }
  void Pass(std::span<RowSink* const> sinks) override;

 private:
  std::shared_ptr<const GridSource> source_;
  int width_;   // the picture's: the map's, and a colour bar's margin right of it
  int height_;  // and it may run below the map
  std::optional<PicturePainter> painter_;  // none without a table with entries: white
  std::function<bool()> stop_;
};

// A band being painted: its reader, its pixels and the task that paints it.
struct BandSlot {
  BandSlot(const GridSource& source, int halo, int width)
      : reader(source.Rows(halo)), width(width) {}

  // The band's pixels, white, made for the first band painted in the slot by the job that
  // paints it: making them touches their memory, which the jobs then do side by side.
  Bitmap& Band() {
    if (!band) {
      band.emplace(width, reader->band_rows());
    } else {
      const Pixel white = PixelFromColor(kWhite);
      for (int y = 0; y < band->height(); ++y) std::fill_n(band->ScanLine(y), width, white);
    }
    return *band;
  }

  std::unique_ptr<GridRows> reader;
  int width;
  std::optional<Bitmap> band;
  SharedTask task;  // last: waited for before the rest goes
};

void BandedPicture::Pass(std::span<RowSink* const> sinks) {
  // Bands are painted on the jobs of the share, several at once, and handed over in order.
  JobShare* share = BandShare(*source_);
  const int halo = painter_ ? painter_->halo() : 0;
  std::vector<std::unique_ptr<BandSlot>> in_hand = BandSlots<BandSlot>(
      share, [&] { return std::make_unique<BandSlot>(*source_, halo, width_); });
  const int band_rows = in_hand[0]->reader->band_rows();
  if (painter_) painter_->DrawCorner(*in_hand[0]->reader, in_hand[0]->Band(), stop_);
  std::vector<const Pixel*> rows(static_cast<std::size_t>(band_rows));
  const auto paint = [this](BandSlot& slot, int first, int count) {
    Bitmap& band = slot.Band();
    if (painter_) painter_->PaintMap(*slot.reader, first, count, band);
  };
  const auto take = [&](BandSlot& slot, int first, int count) {
    if (painter_) painter_->Compose(first, count, *slot.band);
    for (int y = 0; y < count; ++y) rows[static_cast<std::size_t>(y)] = slot.band->ScanLine(y);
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

bool ShowsNoDataSwatch(const RenderSettings& settings) {
  return settings.legend == LegendStyle::kBar && GetAValue(settings.no_data) != 0;
}

GridSurvey SurveyGrid(const GridSource& source, const std::function<bool()>& stop,
                      bool find_no_data) {
  const bool by_value = source.steps().by_value;
  GridSurvey survey;
  // Each band's range found on the jobs of the share, joined here.
  struct RangeSlot {
    explicit RangeSlot(const GridSource& source) : reader(source.Rows()) {}
    std::unique_ptr<GridRows> reader;
    std::optional<ValueRange> range;
    std::optional<RealRange> values;
    bool no_data = false;
    SharedTask task;  // last: waited for before the rest goes
  };
  JobShare* share = BandShare(source);
  std::vector<std::unique_ptr<RangeSlot>> in_hand =
      BandSlots<RangeSlot>(share, [&] { return std::make_unique<RangeSlot>(source); });
  BandsInOrder(
      share, in_hand, source.format().height, in_hand[0]->reader->band_rows(),
      source.held() ? std::function<bool()>() : stop,
      [by_value, find_no_data](RangeSlot& slot, int first, int count) {
        const GridView band = slot.reader->Read(first, count);
        slot.no_data = find_no_data && band.HasNoData();
        if (by_value) {
          slot.values = band.OwnValues();
        } else {
          slot.range = band.OwnRange();
        }
      },
      [&survey](RangeSlot& slot, int, int) {
        survey.no_data = survey.no_data || slot.no_data;
        std::optional<ValueRange>& own = survey.own;
        if (const std::optional<ValueRange>& band = slot.range) {
          own = own ? ValueRange{std::min(own->min, band->min), std::max(own->max, band->max)}
                    : *band;
        }
        std::optional<RealRange>& own_values = survey.own_values;
        if (const std::optional<RealRange>& band = slot.values) {
          own_values = own_values ? RealRange{std::min(own_values->min, band->min),
                                              std::max(own_values->max, band->max)}
                                  : *band;
        }
      });
  survey.fill = in_hand[0]->reader->Fill();
  return survey;
}

RenderedGrid StartGrid(const GridSource& source, const GridSurvey& survey,
                       const RenderSettings& settings, const std::optional<MapExtent>& extent,
                       const std::string& units, const std::function<bool()>& stop) {
  // The grid's percentiles, when asked for, by further passes.
  const auto samples = [&](SampleHistogram& histogram) {
    if (!source.held()) CheckStop(stop);
    CountGridSamples(source, histogram);
  };
  RenderedGrid rendered =
      StartRender(source.format(), source.steps(), survey.own, survey.own_values, settings, extent,
                  units, samples, survey.no_data);
  rendered.fill = survey.fill;
  return rendered;
}

void PaintPicture(std::shared_ptr<const GridSource> source, RenderedGrid& rendered,
                  std::function<bool()> stop) {
  if (!source->held()) {
    rendered.picture =
        std::make_unique<BandedPicture>(std::move(source), rendered, std::move(stop));
    return;
  }
  // Held whole: painted now, as one band.
  auto image = std::make_unique<Bitmap>(rendered.width, rendered.height);
  if (rendered.table && rendered.table->count() > 0) {
    PicturePainter painter(rendered);
    const std::unique_ptr<GridRows> rows = source->Rows(painter.halo());
    painter.PaintMap(*rows, 0, rendered.height, *image);
    painter.Compose(0, rendered.height, *image);
  }
  rendered.picture = std::make_unique<WholePicture>(std::move(image));
}

RenderedGrid RenderRows(std::shared_ptr<const GridSource> source, const RenderSettings& settings,
                        const std::optional<MapExtent>& extent, const std::string& units,
                        std::function<bool()> stop) {
  RenderedGrid rendered = StartGrid(*source, SurveyGrid(*source, stop, ShowsNoDataSwatch(settings)),
                                    settings, extent, units, stop);
  PaintPicture(std::move(source), rendered, std::move(stop));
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
