#include "png/apng_writer.h"

#include <libdeflate.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/binary_writer.h"
#include "platform/errors.h"
#include "png/deflate_png.h"
#include "png/png_chunks.h"

namespace tavrel {

namespace {

constexpr std::size_t kChunkData = std::size_t{1} << 20;  // image data per IDAT or fdAT chunk

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

struct ApngWriter::State {
  explicit State(const std::string& file_name) : file(file_name, BinaryWriter::Create::kNew) {}

  BinaryWriter file;
  int width = 0;
  int height = 0;
  int frames = 0;
  int frames_written = 0;
  int fps = 1;
  std::size_t channels = 3;
  std::size_t row_bytes = 0;
  std::uint32_t sequence = 0;  // of the fcTL and fdAT chunks
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
  std::vector<std::uint8_t> filtered;
  std::vector<std::uint8_t> deflated;
  std::vector<std::uint8_t> chunk;

  void Check() {
    if (!file.ok()) throw IoError::FromErrno(file.error());
  }

  void Chunk(const char* type, const std::uint8_t* data, std::size_t size) {
    WritePngChunk(type, data, size,
                  [this](const std::uint8_t* bytes, std::size_t n) { file.Write(bytes, n); });
    Check();
  }

  void Text(const std::string& key, const std::string& value) {
    const std::string text = key + '\0' + value;
    Chunk("tEXt", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

  void FrameControl() {
    std::uint8_t data[26] = {};
    PutBigEndian(data, sequence++);
    PutBigEndian(data + 4, static_cast<std::uint32_t>(width));
    PutBigEndian(data + 8, static_cast<std::uint32_t>(height));
    // x and y offsets 0; the delay 1/fps seconds; dispose none, blend source.
    data[20] = 0;
    data[21] = 1;
    data[22] = static_cast<std::uint8_t>(fps >> 8);
    data[23] = static_cast<std::uint8_t>(fps);
    Chunk("fcTL", data, sizeof data);
  }

  void ImageData(const std::uint8_t* data, std::size_t size, bool first) {
    for (std::size_t at = 0; at < size; at += kChunkData) {
      const std::size_t part = std::min(kChunkData, size - at);
      if (first) {
        Chunk("IDAT", data + at, part);
        continue;
      }
      chunk.resize(part + 4);
      PutBigEndian(chunk.data(), sequence++);
      std::memcpy(chunk.data() + 4, data + at, part);
      Chunk("fdAT", chunk.data(), chunk.size());
    }
  }
};

ApngWriter::ApngWriter(const std::string& file_name, int width, int height, bool alpha, int frames,
                       int fps, const char* software_text, const std::string& comment)
    : state_(std::make_unique<State>(file_name)) {
  State& s = *state_;
  s.Check();
  s.width = width;
  s.height = height;
  s.frames = frames;
  s.fps = fps;
  s.channels = alpha ? 4 : 3;
  s.row_bytes = static_cast<std::size_t>(width) * s.channels;
  s.compressor.reset(libdeflate_alloc_compressor(kFastTruecolourLevel));
  if (!s.compressor) throw IoError::FromErrno(ENOMEM);

  s.file.Write(kPngSignature, sizeof kPngSignature);
  s.Check();
  std::uint8_t header[13];
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;                             // bits per channel
  header[9] = alpha ? 6 : 2;                 // truecolour, with alpha or without
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlace
  s.Chunk("IHDR", header, sizeof header);
  std::uint8_t control[8];
  PutBigEndian(control, static_cast<std::uint32_t>(frames));
  PutBigEndian(control + 4, 0);  // played in a loop
  s.Chunk("acTL", control, sizeof control);
  s.Text("Software", software_text);
  if (!comment.empty()) s.Text("Comment", comment);
}

ApngWriter::~ApngWriter() = default;

void ApngWriter::AddFrame(const std::uint8_t* const* rows) {
  State& s = *state_;
  if (s.frames_written >= s.frames) throw IoError::FromErrno(0);
  const std::size_t size = (s.row_bytes + 1) * static_cast<std::size_t>(s.height);
  s.filtered.resize(size);
  for (int y = 0; y < s.height; ++y) {
    SubFilter(rows[y], s.row_bytes, s.channels,
              s.filtered.data() + static_cast<std::size_t>(y) * (s.row_bytes + 1));
  }
  s.deflated.resize(libdeflate_zlib_compress_bound(s.compressor.get(), size));
  const std::size_t deflated = libdeflate_zlib_compress(s.compressor.get(), s.filtered.data(), size,
                                                        s.deflated.data(), s.deflated.size());
  if (deflated == 0) throw IoError::FromErrno(0);
  AddDeflatedFrame(s.deflated.data(), deflated);
}

void ApngWriter::AddDeflatedFrame(const std::uint8_t* data, std::size_t size) {
  State& s = *state_;
  if (s.frames_written >= s.frames) throw IoError::FromErrno(0);
  s.FrameControl();
  s.ImageData(data, size, s.frames_written == 0);
  ++s.frames_written;
}

void ApngWriter::Finish() {
  State& s = *state_;
  if (s.frames_written != s.frames) throw IoError::FromErrno(0);
  s.Chunk("IEND", nullptr, 0);
  if (!s.file.Close()) throw IoError::FromErrno(s.file.error());
}

}  // namespace tavrel
