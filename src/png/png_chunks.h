#pragma once

#include <libdeflate.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavrel {

// Pieces shared by the PNG encoders that write their own chunks.

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

inline void PutBigEndian(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// One chunk (its length, type, data and CRC) through `write(const std::uint8_t*, std::size_t)`.
template <typename Write>
void WritePngChunk(const char* type, const std::uint8_t* data, std::size_t size, Write&& write) {
  std::uint8_t head[8];
  PutBigEndian(head, static_cast<std::uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  if (size > 0) crc = libdeflate_crc32(crc, data, size);
  std::uint8_t tail[4];
  PutBigEndian(tail, crc);
  write(head, sizeof head);
  if (size > 0) write(data, size);
  write(tail, sizeof tail);
}

// Writes row `cur` with the Sub filter into out[0] (the filter's type) and out[1..]: each byte
// less the same channel of the pixel to its left.
inline void SubFilter(const std::uint8_t* cur, std::size_t bytes, std::size_t bpp,
                      std::uint8_t* out) {
  out[0] = 1;
  std::uint8_t* o = out + 1;
  std::memcpy(o, cur, std::min(bpp, bytes));
  for (std::size_t i = bpp; i < bytes; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
}

// Writes row `cur` with the Up filter into out[0] and out[1..]: each byte less the same byte of
// the row above, `above`.
inline void UpFilter(const std::uint8_t* cur, const std::uint8_t* above, std::size_t bytes,
                     std::uint8_t* out) {
  out[0] = 2;
  std::uint8_t* o = out + 1;
  for (std::size_t i = 0; i < bytes; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - above[i]);
}

}  // namespace tavrel
