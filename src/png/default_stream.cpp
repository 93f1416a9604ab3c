#include "png/default_stream.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace tavrel {

namespace {

constexpr std::size_t kRoom = std::size_t{1} << 16;    // the least output room given
constexpr std::size_t kMostIn = std::size_t{1} << 30;  // input given to zlib at a time
constexpr std::size_t kSmallImage = 16384;  // rows' bytes for which libpng fits the window

}  // namespace

DefaultStream::DefaultStream(int width, int height, std::size_t channels)
    : row_bytes_(static_cast<std::size_t>(width) * channels),
      channels_(channels),
      // libpng leaves a row of one pixel None and Up, a picture of one row None and Sub: the
      // three quick filters, of which the one that would repeat None costs as much and loses
      // the tie.
      filters_(width == 1 || height == 1 ? FilterChoice::kQuick : FilterChoice::kAll),
      above_(row_bytes_, 0),
      filtered_(row_bytes_ + 1) {
  // libpng counts the rows' bytes only below 32768 of each.
  if (row_bytes_ < 32768 && height < 32768) {
    image_bytes_ = (row_bytes_ + 1) * static_cast<std::size_t>(height);
  }
  // For under 16 KB of rows libpng takes the least window that holds them and zlib's margin.
  int window_bits = 15;
  if (image_bytes_ <= kSmallImage) {
    while (image_bytes_ + 262 <= std::size_t{1} << (window_bits - 1)) --window_bits;
  }
  // A single pixel leaves libpng no filter but None, and with it zlib's default strategy.
  const int strategy = width == 1 && height == 1 ? Z_DEFAULT_STRATEGY : Z_FILTERED;
  const int result = deflateInit2(&zlib_, 6, Z_DEFLATED, window_bits, 8, strategy);
  if (result == Z_MEM_ERROR) throw std::bad_alloc();
  if (result != Z_OK) throw std::runtime_error("zlib failed");
}

DefaultStream::~DefaultStream() { deflateEnd(&zlib_); }

void DefaultStream::Add(const std::uint8_t* row) {
  FilterRow(row, above_.data(), row_bytes_, channels_, filters_, filtered_.data());
  std::copy(row, row + row_bytes_, above_.begin());
  Deflate(filtered_.data(), filtered_.size(), Z_NO_FLUSH);
}

void DefaultStream::Finish() { Deflate(nullptr, 0, Z_FINISH); }

void DefaultStream::Drop(std::size_t count) {
  std::copy(out_.begin() + static_cast<std::ptrdiff_t>(count),
            out_.begin() + static_cast<std::ptrdiff_t>(used_), out_.begin());
  used_ -= count;
}

void DefaultStream::Deflate(const std::uint8_t* in, std::size_t size, int flush) {
  do {
    const std::size_t part = std::min(size, kMostIn);
    const int mode = part == size ? flush : Z_NO_FLUSH;
    zlib_.next_in = const_cast<Bytef*>(in);  // only read
    zlib_.avail_in = static_cast<uInt>(part);
    int result = Z_OK;
    do {
      // Grown by half again or more, so that new room is rarely made (and zeroed).
      if (out_.size() - used_ < kRoom) out_.resize(std::max(used_ + kRoom, out_.size() * 3 / 2));
      const std::size_t room = std::min(out_.size() - used_, kMostIn);
      zlib_.next_out = out_.data() + used_;
      zlib_.avail_out = static_cast<uInt>(room);
      result = deflate(&zlib_, mode);
      used_ += room - zlib_.avail_out;
      if (result == Z_STREAM_ERROR) throw std::runtime_error("zlib failed");
    } while (mode == Z_FINISH ? result != Z_STREAM_END
                              : zlib_.avail_in > 0 || zlib_.avail_out == 0);
    in += part;
    size -= part;
  } while (size > 0);
  if (!header_named_ && used_ >= 2) NameWindow();
}

void DefaultStream::NameWindow() {
  header_named_ = true;
  if (image_bytes_ > kSmallImage) return;
  // libpng's header names the least window, down to 256 bytes, that holds the rows' bytes.
  unsigned info = out_[0] >> 4;
  std::size_t half = std::size_t{1} << (info + 7);
  if (image_bytes_ > half) return;
  do {
    half >>= 1;
    --info;
  } while (info > 0 && image_bytes_ <= half);
  const unsigned method = (out_[0] & 0x0Fu) | info << 4;
  unsigned flags = out_[1] & 0xE0u;
  flags += 0x1F - ((method << 8) + flags) % 0x1F;  // the check bits
  out_[0] = static_cast<std::uint8_t>(method);
  out_[1] = static_cast<std::uint8_t>(flags);
}

}  // namespace tavrel
