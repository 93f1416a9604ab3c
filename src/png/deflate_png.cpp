#include "png/deflate_png.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/binary_writer.h"

namespace tavrel {

namespace {

constexpr std::size_t kChunkData = std::size_t{1} << 20;  // image data per IDAT chunk
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG's row filters.
enum RowFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// The settings of a mode, chosen by measurement on rendered grids (see the benchmarks).
struct ModeSettings {
  int libdeflate_level;
  int zlib_level;
  bool adaptive;  // each row's filter chosen among all five; otherwise Sub for every row
};
ModeSettings SettingsOf(PngCompression mode) {
  if (mode == PngCompression::kSmall) return {8, 9, true};
  return {2, 1, false};
}

void PutBigEndian(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Writes filter `type` of row `cur` (above it `prev`) into out[0] (the type) and out[1..].
void FilterRow(RowFilter type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes,
               std::size_t bpp, std::uint8_t* out) {
  out[0] = type;
  std::uint8_t* o = out + 1;
  switch (type) {
    case kNone:
      std::memcpy(o, cur, bytes);
      break;
    case kSub:
      std::memcpy(o, cur, bpp);
      for (std::size_t i = bpp; i < bytes; ++i)
        o[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
      break;
    case kUp:
      for (std::size_t i = 0; i < bytes; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      break;
    case kAverage:
      for (std::size_t i = 0; i < bpp; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i] / 2);
      for (std::size_t i = bpp; i < bytes; ++i) {
        o[i] = static_cast<std::uint8_t>(cur[i] - (cur[i - bpp] + prev[i]) / 2);
      }
      break;
    case kPaeth:
      for (std::size_t i = 0; i < bpp; ++i) o[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
      for (std::size_t i = bpp; i < bytes; ++i) {
        o[i] = static_cast<std::uint8_t>(cur[i] - Paeth(cur[i - bpp], prev[i], prev[i - bpp]));
      }
      break;
  }
}

// The sum of the filtered bytes as signed magnitudes: the usual guess of which filter
// compresses best.
std::uint64_t Cost(const std::uint8_t* filtered, std::size_t bytes) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < bytes; ++i)
    sum += filtered[i] < 128 ? filtered[i] : 256 - filtered[i];
  return sum;
}

// A libdeflate compressor per level and thread, kept for the next image.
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

// The buffers of one thread's images, used again by the next.
struct Buffers {
  std::vector<std::uint8_t> filtered;  // a whole image's filtered rows
  std::vector<std::uint8_t> deflated;
  std::vector<std::uint8_t> rows;  // the row above, and the candidate filterings
};
Buffers& ThreadBuffers() {
  thread_local Buffers buffers;
  return buffers;
}

}  // namespace

struct DeflatePngWriter::State {
  State(const std::string& file_name, PngCreate create)
      : file(file_name, create == PngCreate::kNew ? BinaryWriter::Create::kNew
                                                  : BinaryWriter::Create::kReplace) {}

  BinaryWriter file;
  bool ok = true;
  int error = 0;
  int width = 0;
  int height = 0;
  std::size_t channels = 3;
  std::size_t row_bytes = 0;
  ModeSettings settings{};
  bool whole = true;
  int rows_written = 0;
  Buffers& buffers = ThreadBuffers();
  std::vector<std::uint8_t> stream_rows;  // a streamed image's row above and its filtering
  z_stream zlib{};
  bool zlib_open = false;
  std::vector<std::uint8_t> zlib_out;

  ~State() {
    if (zlib_open) deflateEnd(&zlib);
  }

  void WriteAll(const std::uint8_t* data, std::size_t size) {
    if (!ok) return;
    file.Write(data, size);
    if (!file.ok()) Fail(file.error());
  }

  void Chunk(const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    PutBigEndian(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (size > 0) crc = libdeflate_crc32(crc, data, size);
    std::uint8_t tail[4];
    PutBigEndian(tail, crc);
    WriteAll(head, sizeof head);
    if (size > 0) WriteAll(data, size);
    WriteAll(tail, sizeof tail);
  }

  void ImageData(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at < size; at += kChunkData) {
      Chunk("IDAT", data + at, std::min(kChunkData, size - at));
    }
  }

  void Fail(int code) {
    if (ok) error = code;
    ok = false;
  }

  // Filters `row` into `out` (row_bytes + 1 bytes) against the row above in `prev`.
  void Filter(const std::uint8_t* row, const std::uint8_t* prev, std::uint8_t* out,
              std::uint8_t* candidates) {
    const std::size_t bpp = channels;
    if (!settings.adaptive) {
      FilterRow(kSub, row, prev, row_bytes, bpp, out);
      return;
    }
    std::uint64_t best_cost = UINT64_MAX;
    for (const RowFilter type : {kNone, kSub, kUp, kAverage, kPaeth}) {
      FilterRow(type, row, prev, row_bytes, bpp, candidates);
      const std::uint64_t cost = Cost(candidates + 1, row_bytes);
      if (cost < best_cost) {
        best_cost = cost;
        std::memcpy(out, candidates, row_bytes + 1);
      }
    }
  }

  void StreamOut(int flush) {
    for (;;) {
      zlib.next_out = zlib_out.data();
      zlib.avail_out = static_cast<uInt>(zlib_out.size());
      const int result = deflate(&zlib, flush);
      const std::size_t produced = zlib_out.size() - zlib.avail_out;
      if (produced > 0) Chunk("IDAT", zlib_out.data(), produced);
      if (result == Z_STREAM_ERROR) Fail(0);
      if (!ok || result == Z_STREAM_END || (zlib.avail_out != 0 && zlib.avail_in == 0)) return;
    }
  }
};

DeflatePngWriter::DeflatePngWriter(const std::string& file_name, PngCreate create, int width,
                                   int height, const char* software_text, bool alpha,
                                   PngCompression mode, std::uint64_t whole_image_bytes)
    : state_(std::make_unique<State>(file_name, create)) {
  State& s = *state_;
  if (!s.file.ok()) {
    s.Fail(s.file.error());
    return;
  }
  if (width <= 0 || height <= 0) {
    s.Fail(0);
    return;
  }
  s.width = width;
  s.height = height;
  s.channels = alpha ? 4 : 3;
  s.row_bytes = static_cast<std::size_t>(width) * s.channels;
  s.settings = SettingsOf(mode);
  s.whole = (s.row_bytes + 1) * static_cast<std::uint64_t>(height) <= whole_image_bytes;
  try {
    if (s.whole) {
      s.buffers.filtered.resize((s.row_bytes + 1) * static_cast<std::size_t>(height));
      s.buffers.rows.assign(3 * (s.row_bytes + 1), 0);
    } else {
      s.stream_rows.assign(3 * (s.row_bytes + 1), 0);
      s.zlib_out.resize(kChunkData);
      if (deflateInit(&s.zlib, s.settings.zlib_level) != Z_OK) {
        s.Fail(0);
        return;
      }
      s.zlib_open = true;
    }
  } catch (const std::bad_alloc&) {
    s.Fail(ENOMEM);
    return;
  }

  s.WriteAll(kSignature, sizeof kSignature);
  std::uint8_t header[13];
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;                             // bits per channel
  header[9] = alpha ? 6 : 2;                 // truecolour, with alpha or without
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlace
  s.Chunk("IHDR", header, sizeof header);
  std::string text = std::string("Software") + '\0' + software_text;
  s.Chunk("tEXt", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

DeflatePngWriter::~DeflatePngWriter() = default;

void DeflatePngWriter::WriteRows(const std::uint8_t* const* rows, int count) {
  State& s = *state_;
  if (!s.ok) return;
  count = std::min(count, s.height - s.rows_written);
  for (int i = 0; i < count; ++i, ++s.rows_written) {
    if (s.whole) {
      std::uint8_t* out =
          s.buffers.filtered.data() + static_cast<std::size_t>(s.rows_written) * (s.row_bytes + 1);
      // The row above is already in the image, unfiltered only in the caller's buffer: keep a
      // copy of each row for the next one.
      std::uint8_t* prev = s.buffers.rows.data();
      std::uint8_t* candidates = prev + s.row_bytes + 1;
      s.Filter(rows[i], prev, out, candidates);
      std::memcpy(prev, rows[i], s.row_bytes);
    } else {
      std::uint8_t* prev = s.stream_rows.data();
      std::uint8_t* out = prev + s.row_bytes + 1;
      std::uint8_t* candidates = out + s.row_bytes + 1;
      s.Filter(rows[i], prev, out, candidates);
      std::memcpy(prev, rows[i], s.row_bytes);
      s.zlib.next_in = out;
      s.zlib.avail_in = static_cast<uInt>(s.row_bytes + 1);
      s.StreamOut(Z_NO_FLUSH);
    }
  }
}

PngWriteResult DeflatePngWriter::Finish() {
  State& s = *state_;
  if (s.ok && s.rows_written != s.height) s.Fail(0);  // an image without all its rows
  if (s.ok && s.whole) {
    libdeflate_compressor* compressor = Compressor(s.settings.libdeflate_level);
    const std::size_t size = s.buffers.filtered.size();
    if (!compressor) {
      s.Fail(ENOMEM);
    } else {
      s.buffers.deflated.resize(libdeflate_zlib_compress_bound(compressor, size));
      const std::size_t deflated =
          libdeflate_zlib_compress(compressor, s.buffers.filtered.data(), size,
                                   s.buffers.deflated.data(), s.buffers.deflated.size());
      if (deflated == 0) s.Fail(0);
      s.ImageData(s.buffers.deflated.data(), deflated);
    }
  } else if (s.ok) {
    s.zlib.next_in = nullptr;
    s.zlib.avail_in = 0;
    s.StreamOut(Z_FINISH);
  }
  if (s.ok) s.Chunk("IEND", nullptr, 0);
  if (!s.file.Close() && s.ok) s.Fail(s.file.error());
  return {s.ok, s.error};
}

PngEncoder::PngEncoder(const std::string& file_name, PngCreate create, int width, int height,
                       const char* software_text, bool alpha, PngCompression mode) {
  if (mode == PngCompression::kDefault) {
    libpng_ =
        std::make_unique<PngRowWriter>(file_name, create, width, height, software_text, alpha);
  } else {
    deflate_ = std::make_unique<DeflatePngWriter>(file_name, create, width, height, software_text,
                                                  alpha, mode);
  }
}

PngEncoder::~PngEncoder() = default;

void PngEncoder::WriteRows(const std::uint8_t* const* rows, int count) {
  if (libpng_) libpng_->WriteRows(rows, count);
  if (deflate_) deflate_->WriteRows(rows, count);
}

PngWriteResult PngEncoder::Finish() { return libpng_ ? libpng_->Finish() : deflate_->Finish(); }

}  // namespace tavrel
