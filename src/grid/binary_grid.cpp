#include "grid/binary_grid.h"

#include <algorithm>
#include <new>

#include "platform/large_buffer.h"

namespace tavrel {

namespace {

// A binary grid's bands, read from its file into a buffer of their own.
class BinaryRows : public GridRows {
 public:
  BinaryRows(const LockedFile& file, const GridFormat& format, const SampleSteps& steps, int halo)
      : GridRows(format.height, FileBandRows(format), halo),
        file_(file),
        format_(format),
        steps_(steps) {
    const std::size_t cells =
        (std::size_t(band_rows()) + 2 * std::size_t(halo)) * std::size_t(format.width);
    // Left uninitialised: the first read touches it, on the thread that reads the band.
    bytes_ = MakeLargeArray<std::byte>(cells * format.sample_bytes());
    if (!bytes_) throw std::bad_alloc();
  }

  GridFill Fill() override {
    return {std::min<std::size_t>(file_.size() / format_.sample_bytes(), format_.sample_count()),
            file_.size() > format_.file_bytes()};
  }

 protected:
  GridView ReadSpan(int first, int count) override {
    const std::uint64_t row_bytes = std::uint64_t(format_.width) * format_.sample_bytes();
    const std::uint64_t start = std::uint64_t(first) * row_bytes;
    const std::uint64_t end = std::min<std::uint64_t>(start + count * row_bytes, file_.size());
    const std::size_t size = end > start ? static_cast<std::size_t>(end - start) : 0;
    if (size > 0) file_.ReadAt(start, bytes_.get(), size);
    GridFormat band = format_;
    band.height = count;
    return GridView(band, bytes_.get(), size, steps_);
  }

 private:
  const LockedFile& file_;
  GridFormat format_;
  SampleSteps steps_;
  LargeArray<std::byte> bytes_;
};

}  // namespace

std::unique_ptr<GridRows> BinaryGridFile::Rows(int halo) const {
  return std::make_unique<BinaryRows>(file(), format(), steps(), halo);
}

}  // namespace tavrel
