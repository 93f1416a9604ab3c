#include "grid/grid_bands.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tavrel {

namespace {

constexpr std::size_t kBandCells = std::size_t{1} << 20;

}  // namespace

BandReader::BandReader(const LockedFile& file, const GridFormat& format, int halo)
    : file_(file),
      format_(format),
      rows_(static_cast<int>(std::clamp<std::size_t>(kBandCells / std::size_t(format.width), 1,
                                                     std::size_t(format.height)))),
      halo_(halo) {
  const std::size_t cells = (std::size_t(rows_) + 2 * std::size_t(halo)) * format.width;
  if (format.storage == SampleStorage::kAscii) {
    ascii_.emplace(file, format);
    samples_.resize(cells);
  } else {
    // Left uninitialised: the first read touches it, on the thread that reads the band.
    bytes_ = MakeLargeArray<std::byte>(cells * format.sample_bytes());
    if (!bytes_) throw std::bad_alloc();
  }
}

GridView BandReader::Read(int first, int count) { return ReadRows(first, count); }

BandReader::Band BandReader::ReadAround(int first, int count) {
  const int from = std::max(0, first - halo_);
  const int to = std::min(format_.height, first + count + halo_);
  return {ReadRows(from, to - from), first - from};
}

GridView BandReader::ReadRows(int first, int count) {
  if (ascii_) return ReadAscii(first, count);
  const std::uint64_t row_bytes = std::uint64_t(format_.width) * format_.sample_bytes();
  const std::uint64_t start = std::uint64_t(first) * row_bytes;
  const std::uint64_t end = std::min<std::uint64_t>(start + count * row_bytes, file_.size());
  const std::size_t size = end > start ? static_cast<std::size_t>(end - start) : 0;
  if (size > 0) file_.ReadAt(start, bytes_.get(), size);
  GridFormat band = format_;
  band.height = count;
  return GridView(band, bytes_.get(), size);
}

GridFill BandReader::Fill() {
  if (!ascii_) {
    return {std::min<std::size_t>(file_.size() / format_.sample_bytes(), format_.sample_count()),
            file_.size() > format_.file_bytes()};
  }
  const std::size_t samples = ascii_->position();
  return {samples, samples == format_.sample_count() && ascii_->MoreText()};
}

GridView BandReader::ReadAscii(int first, int count) {
  const std::size_t width = std::size_t(format_.width);
  const std::size_t start = std::size_t(first) * width;
  const std::size_t want = std::size_t(count) * width;
  // The rows this band shares with the last one (the rows around both) are kept, not read again:
  // a band before the file's position would otherwise start the file over.
  std::size_t kept = 0;
  const std::size_t held_end = held_first_ + held_;
  if (start >= held_first_ && start < held_end && ascii_->position() == held_end) {
    kept = std::min(held_end - start, want);
    std::memmove(samples_.data(), samples_.data() + (start - held_first_),
                 kept * sizeof(std::int32_t));
  } else {
    if (ascii_->position() > start) ascii_->Rewind();
    ascii_->Skip(start - ascii_->position());
  }
  std::size_t samples = kept;
  if (kept < want && ascii_->position() == start + kept) {  // else the file ended before
    samples += ascii_->Read(samples_.data() + kept, want - kept);
  }
  held_first_ = start;
  held_ = samples;
  GridFormat band = DecodedFormat(format_);
  band.height = count;
  return GridView(band, reinterpret_cast<const std::byte*>(samples_.data()),
                  samples * sizeof(std::int32_t));
}

}  // namespace tavrel
