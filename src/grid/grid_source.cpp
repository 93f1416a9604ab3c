#include "grid/grid_source.h"

#include <algorithm>

#include "grid/ascii_grid.h"
#include "grid/binary_grid.h"
#include "grid/gdal_raster.h"

namespace tavrel {

namespace {

constexpr std::size_t kBandCells = std::size_t{1} << 20;

// The held grid's bands: views of its samples.
class HeldRows : public GridRows {
 public:
  HeldRows(const GridView& view, const GridFill& fill, int halo)
      : GridRows(view.format().height, view.format().height, halo), view_(view), fill_(fill) {}

  GridFill Fill() override { return fill_; }

 protected:
  GridView ReadSpan(int first, int count) override {
    const std::size_t width = std::size_t(view_.format().width);
    const std::size_t start = std::min(std::size_t(first) * width, view_.sample_count());
    const std::size_t bytes = view_.format().sample_bytes();
    GridFormat band = view_.format();
    band.height = count;
    return GridView(band, view_.data() + start * bytes, (view_.sample_count() - start) * bytes,
                    view_.steps());
  }

 private:
  GridView view_;
  GridFill fill_;
};

}  // namespace

GridRows::Band GridRows::ReadAround(int first, int count) {
  const int from = std::max(0, first - halo_);
  const int to = std::min(height_, first + count + halo_);
  return {ReadSpan(from, to - from), first - from};
}

int FileBandRows(const GridFormat& format) {
  return static_cast<int>(std::clamp<std::size_t>(kBandCells / std::size_t(format.width), 1,
                                                  std::size_t(format.height)));
}

GridData GridSource::ReadWhole() const {
  const std::unique_ptr<GridRows> rows = Rows();
  return GridData::Gather(*rows, format(), steps());
}

HeldGrid::HeldGrid(GridData data)
    : data_(std::move(data)), view_(data_->view()), fill_(data_->fill()) {}

HeldGrid::HeldGrid(const GridView& view, const GridFill& fill) : view_(view), fill_(fill) {}

std::unique_ptr<GridRows> HeldGrid::Rows(int halo) const {
  return std::make_unique<HeldRows>(view_, fill_, halo);
}

std::shared_ptr<const GridSource> OpenGridFile(std::shared_ptr<const LockedFile> file,
                                               const GridFormat& format, const SampleSteps& steps) {
  if (format.storage == SampleStorage::kAscii) {
    return std::make_shared<AsciiGridFile>(std::move(file), format, steps);
  }
  return std::make_shared<BinaryGridFile>(std::move(file), format, steps);
}

std::shared_ptr<const GridSource> OpenGridToRead(const std::string& grid_path,
                                                 const GridDescription& description,
                                                 const SampleSteps& steps) {
  if (description.raster) return OpenRaster(grid_path, description, steps);
  return OpenGridFile(std::make_shared<const LockedFile>(LockedFile::OpenUnlocked(grid_path)),
                      description.format, steps);
}

}  // namespace tavrel
