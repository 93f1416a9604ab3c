#include "png/deflate_png.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/binary_writer.h"
#include "platform/large_buffer.h"
#include "png/parallel_deflate.h"
#include "png/png_chunks.h"

namespace tavrel {

namespace {

constexpr std::size_t kChunkData = std::size_t{1} << 20;  // image data per IDAT chunk

// The levels of a mode, chosen by measurement on rendered grids (bench/encoder_bench.cpp):
// every row takes the Sub filter, which on these images beats choosing each row's best filter
// in both size and time.
struct ModeSettings {
  int libdeflate_level;  // whole images
  int zlib_level;        // images streamed in bands
};
ModeSettings SettingsOf(PngCompression mode) {
  if (mode == PngCompression::kSmall) return {7, 6};
  return {2, 2};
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

// A buffer left uninitialised: only the bytes written are touched (and paged in).
class RawBuffer {
 public:
  // Room for `size` bytes, keeping the buffer when it is large enough. Throws std::bad_alloc.
  std::uint8_t* Reserve(std::size_t size) {
    if (size > size_) {
      bytes_.reset();
      size_ = 0;
      bytes_ = MakeLargeArray<std::uint8_t>(size);
      if (!bytes_) throw std::bad_alloc();
      size_ = size;
    }
    return bytes_.get();
  }

 private:
  LargeArray<std::uint8_t> bytes_;
  std::size_t size_ = 0;
};

// Rows of a streamed image waiting in a piece of its deflate, each a byte for its filter's type
// then its bytes as they are, filtered with Sub in place.
void SubFilterInPlace(std::uint8_t* rows, std::size_t size, std::size_t row_bytes,
                      std::size_t bpp) {
  std::vector<std::uint8_t> row(row_bytes);
  for (std::size_t at = 0; at + row_bytes < size; at += row_bytes + 1) {
    std::memcpy(row.data(), rows + at + 1, row_bytes);
    SubFilter(row.data(), row_bytes, bpp, rows + at);
  }
}

// The buffers of one thread's images, used again by the next.
struct Buffers {
  RawBuffer filtered;  // a whole image's filtered rows
  RawBuffer deflated;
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
  std::uint8_t* filtered = nullptr;  // the whole image's filtered rows
  // A streamed image's deflate, in pieces on the jobs of the share.
  std::unique_ptr<ParallelDeflate> stream;

  void WriteAll(const std::uint8_t* data, std::size_t size) {
    if (!ok) return;
    file.Write(data, size);
    if (!file.ok()) Fail(file.error());
  }

  void Chunk(const char* type, const std::uint8_t* data, std::size_t size) {
    WritePngChunk(type, data, size,
                  [this](const std::uint8_t* bytes, std::size_t n) { WriteAll(bytes, n); });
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

  // Runs a step of the streamed deflate, its failure kept as the write's.
  template <typename Step>
  void Stream(Step&& step) {
    try {
      step();
    } catch (const std::bad_alloc&) {
      Fail(ENOMEM);
    } catch (const std::exception&) {
      Fail(0);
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
      s.filtered = s.buffers.filtered.Reserve((s.row_bytes + 1) * static_cast<std::size_t>(height));
    } else {
      const std::size_t row_bytes = s.row_bytes;
      const std::size_t channels = s.channels;
      s.stream = std::make_unique<ParallelDeflate>(
          s.settings.zlib_level, CurrentJobShare(),
          [&s](const std::uint8_t* data, std::size_t size) { s.ImageData(data, size); },
          ParallelDeflate::kPieceBytes,
          [row_bytes, channels](std::uint8_t* rows, std::size_t size) {
            SubFilterInPlace(rows, size, row_bytes, channels);
          });
    }
  } catch (const std::bad_alloc&) {
    s.Fail(ENOMEM);
    return;
  }

  s.WriteAll(kPngSignature, sizeof kPngSignature);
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
      SubFilter(rows[i], s.row_bytes, s.channels,
                s.filtered + static_cast<std::size_t>(s.rows_written) * (s.row_bytes + 1));
    } else {
      // The row as it is: the job that deflates its piece filters it.
      s.Stream([&s, row = rows[i]] {
        std::memcpy(s.stream->Extend(s.row_bytes + 1) + 1, row, s.row_bytes);
      });
      if (!s.ok) return;
    }
  }
}

PngWriteResult DeflatePngWriter::Finish() {
  State& s = *state_;
  if (s.ok && s.rows_written != s.height) s.Fail(0);  // an image without all its rows
  if (s.ok && s.whole) {
    libdeflate_compressor* compressor = Compressor(s.settings.libdeflate_level);
    const std::size_t size = (s.row_bytes + 1) * static_cast<std::size_t>(s.height);
    if (!compressor) {
      s.Fail(ENOMEM);
    } else {
      try {
        const std::size_t room = libdeflate_zlib_compress_bound(compressor, size);
        std::uint8_t* out = s.buffers.deflated.Reserve(room);
        const std::size_t deflated =
            libdeflate_zlib_compress(compressor, s.filtered, size, out, room);
        if (deflated == 0) s.Fail(0);
        s.ImageData(out, deflated);
      } catch (const std::bad_alloc&) {
        s.Fail(ENOMEM);
      }
    }
  } else if (s.ok) {
    s.Stream([&s] { s.stream->Finish(); });
  }
  if (s.ok) s.Chunk("IEND", nullptr, 0);
  if (!s.file.Close() && s.ok) s.Fail(s.file.error());
  return {s.ok, s.error};
}

PngEncoder::PngEncoder(const std::string& file_name, PngCreate create, int width, int height,
                       const char* software_text, bool alpha, PngCompression mode, bool streamed) {
  if (mode == PngCompression::kDefault) {
    libpng_ =
        std::make_unique<PngRowWriter>(file_name, create, width, height, software_text, alpha);
  } else {
    deflate_ =
        std::make_unique<DeflatePngWriter>(file_name, create, width, height, software_text, alpha,
                                           mode, streamed ? 0 : DeflatePngWriter::kWholeImageBytes);
  }
}

PngEncoder::~PngEncoder() = default;

void PngEncoder::WriteRows(const std::uint8_t* const* rows, int count) {
  if (libpng_) libpng_->WriteRows(rows, count);
  if (deflate_) deflate_->WriteRows(rows, count);
}

PngWriteResult PngEncoder::Finish() { return libpng_ ? libpng_->Finish() : deflate_->Finish(); }

}  // namespace tavrel
