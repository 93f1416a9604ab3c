/*
 * Turns rows of pixels into the chunks of an animated PNG, written out frame by frame. Rows are
 * Sub-filtered and deflated, either whole through libdeflate or band by band through
 * ParallelDeflate, and both ways end in State::ImageData, which cuts the stream into chunks.
 * FrameImageData makes a frame's stream apart from any writer, for AddDeflatedFrame to write
 * later. The frame count and the sequence number in State tie the calls together: frames go in one
 * after another, a call out of turn throws IoError, and Finish comes last.
 */
#include "film/apng_writer.h"

#include <libdeflate.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/binary_writer.h"
#include "platform/errors.h"
#include "png/deflate_png.h"
#include "png/parallel_deflate.h"
#include "png/png_chunks.h"

namespace tavrel {

namespace {

constexpr std::size_t kChunkData = std::size_t{1} << 20;  // image data per IDAT or fdAT chunk
// The zlib level of a frame added a band of rows at a time: the fast mode's for a PNG streamed
// in bands.
constexpr int kBandedFrameLevel = 3;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Rows [0, count) of `row_bytes` bytes, `channels` a pixel, Sub-filtered into `filtered`, each
// after its filter type's byte; returns their size.
std::size_t FilterRows(const std::uint8_t* const* rows, int count, std::size_t row_bytes,
                       std::size_t channels, std::vector<std::uint8_t>& filtered) {
  // One byte more per row for the filter type: 4 RGB pixels make 12 + 1 = 13 bytes, so row 2
  // starts at byte 26.
  const std::size_t size = (row_bytes + 1) * static_cast<std::size_t>(count);
  filtered.resize(size);
  for (int y = 0; y < count; ++y) {
    SubFilter(rows[y], row_bytes, channels,
              filtered.data() + static_cast<std::size_t>(y) * (row_bytes + 1));
  }
  return size;
}

// `size` filtered bytes as a whole zlib stream at kFastTruecolourLevel into `out`; its size.
std::size_t DeflateWhole(libdeflate_compressor* compressor,
                         const std::vector<std::uint8_t>& filtered,
                         std::vector<std::uint8_t>& out) {
  // With room for the worst case, a result of 0 can only mean failure. `out` keeps this larger
  // size, so callers must go by the returned one.
  out.resize(libdeflate_zlib_compress_bound(compressor, filtered.size()));
  const std::size_t deflated = libdeflate_zlib_compress(compressor, filtered.data(),
                                                        filtered.size(), out.data(), out.size());
  if (deflated == 0) throw IoError::FromErrno(0);
  return deflated;
}

}  // namespace

std::vector<std::uint8_t> FrameImageData(const std::uint8_t* const* rows, int width, int height,
                                         bool alpha, const FrameData* kept) {
  const std::size_t channels = alpha ? 4 : 3;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * channels;
  // The kept piece is used only if the cut leaves rows on both sides and the piece has exactly the
  // bytes of the rows below. For 100 x 50 RGB cut at row 10 that is 301 * 40 = 12040. Otherwise
  // the whole frame is deflated. That the rows below are equal is the caller's promise and is not
  // checked.
  const bool spliced =
      kept && !kept->stream.empty() && kept->cut > 0 && kept->cut < height &&
      kept->tail.bytes == (row_bytes + 1) * static_cast<std::size_t>(height - kept->cut);
  // Kept for the thread's next frame: a whole frame's rows are megabytes.
  thread_local std::vector<std::uint8_t> filtered;
  // Sub filtering looks only at pixels of the same row, so the rows below the cut do not depend on
  // the changed ones above and need no filtering again.
  const std::size_t size =
      FilterRows(rows, spliced ? kept->cut : height, row_bytes, channels, filtered);
  std::vector<std::uint8_t> out;
  if (!spliced) {
    // Kept for the thread's next frame.
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
    if (!compressor) compressor.reset(libdeflate_alloc_compressor(kFastTruecolourLevel));
    if (!compressor) throw std::bad_alloc();
    // Trims the worst-case buffer to the bytes really made.
    out.resize(DeflateWhole(compressor.get(), filtered, out));
    return out;
  }
  // The rows above the cut, then the PNG's piece of the rows below it.
  std::uint32_t head_adler = 1;
  try {
    head_adler = StartTwoPieceStream(kFastTruecolourLevel, filtered.data(), size, out);
  } catch (const std::runtime_error&) {
    throw IoError::FromErrno(0);
  }
  // The second piece runs from tail.at to the stream's last 4 bytes. Those are the zlib checksum
  // of the PNG's own rows, wrong for this frame, so they are left out and a new one is made from
  // both pieces' checksums; joining two Adler-32 values needs the second piece's length too.
  const std::uint8_t* tail = kept->stream.data() + kept->tail.at;
  out.insert(out.end(), tail, kept->stream.data() + kept->stream.size() - 4);
  EndTwoPieceStream(head_adler, kept->tail.adler, kept->tail.bytes, out);
  return out;
}

// What the writer keeps between calls. The sizes are set once by the constructor, and the buffers
// are reused from frame to frame. `stream` is set from BeginFrame until EndFrame succeeds, which
// is how the other calls know that a banded frame is open.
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
  // One count runs through both kinds and IDAT takes no number: the first frame's fcTL is 0, the
  // second's is 1 and its first fdAT 2.
  std::uint32_t sequence = 0;  // of the fcTL and fdAT chunks
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
  std::vector<std::uint8_t> filtered;
  std::vector<std::uint8_t> deflated;
  std::vector<std::uint8_t> chunk;
  // A frame added a band of rows at a time: its deflate, the rows it took, and its data not
  // yet in a chunk.
  std::unique_ptr<ParallelDeflate> stream;
  int stream_rows = 0;
  std::vector<std::uint8_t> pending;

  void Check() {
    if (!file.ok()) throw IoError::FromErrno(file.error());
  }

  void Chunk(const char* type, const std::uint8_t* data, std::size_t size) {
    WritePngChunk(type, data, size,
                  [this](const std::uint8_t* bytes, std::size_t n) { file.Write(bytes, n); });
    Check();
  }

  void Text(const std::string& key, const std::string& value) {
    // The format parts key and value with a zero byte. It is added as a char, since the literal
    // "\0" would add nothing.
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
    // The delay's denominator, high byte first: 300 frames a second give 1 and 44.
    data[22] = static_cast<std::uint8_t>(fps >> 8);
    data[23] = static_cast<std::uint8_t>(fps);
    Chunk("fcTL", data, sizeof data);
  }

  void ImageData(const std::uint8_t* data, std::size_t size, bool first) {
    // 2.5 MiB make chunks of 1, 1 and 0.5 MiB; no data makes no chunk.
    for (std::size_t at = 0; at < size; at += kChunkData) {
      const std::size_t part = std::min(kChunkData, size - at);
      if (first) {
        Chunk("IDAT", data + at, part);
        continue;
      }
      // An fdAT chunk begins with its sequence number, so the data is copied in behind it, while
      // IDAT data is written from where it lies.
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

  // The signature is no chunk: it has no length, type or checksum, so it bypasses Chunk.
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
  // The count is written before any frame exists, so Finish has to insist on exactly this many.
  PutBigEndian(control, static_cast<std::uint32_t>(frames));
  PutBigEndian(control + 4, 0);  // played in a loop
  s.Chunk("acTL", control, sizeof control);
  s.Text("Software", software_text);
  if (!comment.empty()) s.Text("Comment", comment);
}

// Adds no end chunk: the file is complete only once Finish has returned.
ApngWriter::~ApngWriter() = default;

void ApngWriter::AddFrame(const std::uint8_t* const* rows) {
  State& s = *state_;
  if (s.frames_written >= s.frames) throw IoError::FromErrno(0);
  FilterRows(rows, s.height, s.row_bytes, s.channels, s.filtered);
  const std::size_t deflated = DeflateWhole(s.compressor.get(), s.filtered, s.deflated);
  // Passes the deflated size, as the buffer itself is longer. AddDeflatedFrame also refuses the
  // frame if a banded one is open.
  AddDeflatedFrame(s.deflated.data(), deflated);
}

void ApngWriter::AddDeflatedFrame(const std::uint8_t* data, std::size_t size) {
  State& s = *state_;
  // Tested before anything is written, so a refused frame leaves the file and the sequence number
  // as they were.
  if (s.frames_written >= s.frames || s.stream) throw IoError::FromErrno(0);
  s.FrameControl();
  s.ImageData(data, size, s.frames_written == 0);
  ++s.frames_written;
}

void ApngWriter::BeginFrame() {
  State& s = *state_;
  if (s.frames_written >= s.frames || s.stream) throw IoError::FromErrno(0);
  s.FrameControl();
  const bool first = s.frames_written == 0;
  s.stream_rows = 0;
  s.pending.clear();
  // The deflated data arrives in pieces of any size and is gathered until it fills a chunk.
  // `first` is fixed now, so all of the frame's data goes into the same kind of chunk.
  s.stream = std::make_unique<ParallelDeflate>(
      kBandedFrameLevel, nullptr, [&s, first](const std::uint8_t* data, std::size_t size) {
        s.pending.insert(s.pending.end(), data, data + size);
        if (s.pending.size() < kChunkData) return;
        // Rounds down to whole chunks: of 2.5 MiB, 2 are written and the half stays for later.
        const std::size_t whole = s.pending.size() / kChunkData * kChunkData;
        s.ImageData(s.pending.data(), whole, first);
        s.pending.erase(s.pending.begin(), s.pending.begin() + std::ptrdiff_t(whole));
      });
}

void ApngWriter::AddFrameRows(const std::uint8_t* const* rows, int count) {
  State& s = *state_;
  // Refuses a band that runs past the frame before any row of it is taken: with 96 of 100 rows in,
  // 5 more throw.
  if (!s.stream || count > s.height - s.stream_rows) throw IoError::FromErrno(0);
  try {
    for (int y = 0; y < count; ++y) {
      // Filters straight into the deflater's own input, one row and its filter byte at a time,
      // without a buffer for the band.
      SubFilter(rows[y], s.row_bytes, s.channels, s.stream->Extend(s.row_bytes + 1));
    }
  } catch (const std::runtime_error&) {
    throw IoError::FromErrno(0);
  }
  s.stream_rows += count;
}

void ApngWriter::EndFrame() {
  State& s = *state_;
  if (!s.stream || s.stream_rows != s.height) throw IoError::FromErrno(0);
  try {
    // Has to come before the write below, since ending the stream can still add to `pending`.
    s.stream->Finish();
  } catch (const std::runtime_error&) {
    throw IoError::FromErrno(0);
  }
  // What is left is less than a chunk. The frame is counted only afterwards, so the test for the
  // first frame agrees with the one made in BeginFrame.
  s.ImageData(s.pending.data(), s.pending.size(), s.frames_written == 0);
  s.stream.reset();
  s.pending = {};
  ++s.frames_written;
}

void ApngWriter::Finish() {
  State& s = *state_;
  if (s.frames_written != s.frames || s.stream) throw IoError::FromErrno(0);
  s.Chunk("IEND", nullptr, 0);
  // A write can still fail on closing, so that result is checked as well.
  if (!s.file.Close()) throw IoError::FromErrno(s.file.error());
}

}  // namespace tavrel
