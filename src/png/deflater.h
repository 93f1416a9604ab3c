#pragma once

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>

#include "platform/large_buffer.h"

namespace tavrel {

// The deflate stage of our PNG encoder, for images held whole: libdeflate at a level, or
// ISA-L's quickest level where it is built (about half libdeflate's time, some 13 % larger).
// A streamed image is deflated in pieces as its rows come (ParallelDeflate) instead.

// A libdeflate compressor per level and thread, kept for the next image; nullptr when memory
// runs out. REQUIRES: 0 <= level <= 12.
libdeflate_compressor* Compressor(int level);

// A buffer left uninitialised: only the bytes written are touched (and paged in).
class RawBuffer {
 public:
  // Room for `size` bytes, keeping the buffer when it is large enough. Throws std::bad_alloc.
  std::uint8_t* Reserve(std::size_t size);

 private:
  LargeArray<std::uint8_t> bytes_;
  std::size_t size_ = 0;
};

// Room enough for any deflate of `size` bytes (stored blocks at worst).
inline std::size_t DeflateRoom(std::size_t size) { return size + size / 16 + 4096; }

// `size` bytes as a whole zlib stream at libdeflate's `level` into `out` (`room` bytes): the
// bytes written, 0 when they do not fit or memory runs out.
std::size_t DeflateWith(int level, const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                        std::size_t room);

// Whether ISA-L is built in.
bool HasQuickDeflate();

// `size` bytes as a whole zlib stream by ISA-L at its level 1 into `out` (`room` bytes): the
// bytes written, 0 when they do not fit or ISA-L is not built in.
std::size_t QuickDeflate(const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                         std::size_t room);

}  // namespace tavrel
