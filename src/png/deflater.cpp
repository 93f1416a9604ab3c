#include "png/deflater.h"

#if defined(TAVREL_WITH_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <array>
#include <new>

namespace tavrel {

libdeflate_compressor* Compressor(int level) {
  struct Owner {
    std::array<libdeflate_compressor*, 13> by_level{};
    ~Owner() {
      for (libdeflate_compressor* c : by_level) {
        if (c) libdeflate_free_compressor(c);
      }
    }
  };
  thread_local Owner owner;
  libdeflate_compressor*& compressor = owner.by_level[static_cast<std::size_t>(level)];
  if (!compressor) compressor = libdeflate_alloc_compressor(level);
  return compressor;
}

std::uint8_t* RawBuffer::Reserve(std::size_t size) {
  if (size > size_) {
    bytes_.reset();
    size_ = 0;
    bytes_ = MakeLargeArray<std::uint8_t>(size);
    if (!bytes_) throw std::bad_alloc();
    size_ = size;
  }
  return bytes_.get();
}

std::size_t DeflateWith(int level, const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                        std::size_t room) {
  libdeflate_compressor* compressor = Compressor(level);
  if (!compressor) return 0;
  return libdeflate_zlib_compress(compressor, data, size, out, room);
}

#if defined(TAVREL_WITH_ISAL)
bool HasQuickDeflate() { return true; }

std::size_t QuickDeflate(const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                         std::size_t room) {
  if (size > UINT32_MAX) return 0;
  thread_local RawBuffer state;  // ISA-L's working memory, kept for the next image
  isal_zstream stream;
  isal_deflate_stateless_init(&stream);
  stream.level = 1;
  stream.level_buf = state.Reserve(ISAL_DEF_LVL1_DEFAULT);
  stream.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  stream.gzip_flag = IGZIP_ZLIB;
  stream.end_of_stream = 1;
  stream.flush = NO_FLUSH;
  stream.next_in = const_cast<std::uint8_t*>(data);  // only read
  stream.avail_in = static_cast<std::uint32_t>(size);
  stream.next_out = out;
  stream.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(room, UINT32_MAX));
  if (isal_deflate_stateless(&stream) != COMP_OK) return 0;
  return stream.total_out;
}
#else
bool HasQuickDeflate() { return false; }

std::size_t QuickDeflate(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t) { return 0; }
#endif

}  // namespace tavrel
