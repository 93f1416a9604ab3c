#include "png/deflate_png.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/binary_writer.h"
#include "png/band_filter.h"
#include "png/colour_model.h"
#include "png/default_stream.h"
#include "png/deflater.h"
#include "png/parallel_deflate.h"
#include "png/png_chunks.h"

namespace tavrel {

namespace {

constexpr std::size_t kChunkData = std::size_t{1} << 20;  // image data per IDAT chunk

// A mode's levels and band trials, chosen on the encoder's corpus (tools/encoder_corpus.h) by
// bench/encoder_ablation_bench.cpp. kFast tries the ways once, on a band at the middle of the
// picture; kSmall on every band of a palette picture and on one band in four of a truecolour
// one (three times the bytes), at libdeflate's quickest level, then deflates at its own. Where
// the sample bands (below) at that level are above `richer_within_percent` of the default's
// estimate on them (made at `estimate_level`), the picture is deflated at `richer_level`
// instead: in kFast smooth pictures of wide bands of one colour, whose runs repeat those of the
// rows above at a distance only a longer search finds, and which kFast then deflates as they
// are where a band as long as deflate's window says so (synthetic hills through viridis: 0.75
// times the default's bytes instead of 1.16, in two thirds of the time; kSmall's level finds as
// much in its own ways); in kSmall, where libdeflate parses near-optimally (some 1 s for a
// standard grid instead of 0.2 s), named ramps on real terrain, shaded relief and models
// resampled by nearest cell. kFast's estimate is made at level 3, in half level 6's time: its
// shares are some 0.06 lower than level 6's on real terrain and its ramps, 0.03 on models
// resampled by nearest cell, 0.08 on a coarse topography, so that its bounds lie lower too.
struct ModeSettings {
  int level;          // libdeflate: whole truecolour images
  int palette_level;  // libdeflate: whole palette images
  int richer_level;
  int estimate_level;                 // libdeflate: the estimate of the default's bytes
  std::size_t quick_within_percent;   // kFast: ISA-L's bound (kQuickBytes)
  std::size_t richer_within_percent;  // the richer level's bound
  bool richer_tries_none;  // the richer level tries the rows as they are (NoneDeflatesSmaller)
  BandTrial trial;
  BandTrial palette_trial;
};
ModeSettings SettingsOf(PngCompression mode) {
  if (mode == PngCompression::kSmall) return {7, 7, 10, 6, 0, 92, false, {1, 32, 128}, {1, 32, 32}};
  return {kFastTruecolourLevel, 1, 4, 3, 115, 105, true, {1, 8, INT_MAX}, {1, 32, INT_MAX}};
}
// The zlib level of a streamed kFast image, its rows Sub-filtered.
constexpr int kStreamLevel = 2;

// kFast on a picture of at least kQuickBytes of truecolour rows: ISA-L deflates its rows (or
// its palette indices), in about half libdeflate's time at level 1 but some 13 % larger, where
// its sample bands (below) stay within the mode's `quick_within_percent` of the default's
// estimate on them (real terrain and noise through most ramps, shaded relief, a coarse
// topography, class maps and low land of few colours, whose indices it deflates in a twentieth
// to a half of level 1's time; not models resampled by nearest cell nor smooth synthetic hills,
// whose files it would leave up to 1.8 times the default's). The estimate erred by up to 9 % on
// those it takes.
constexpr std::size_t kQuickBytes = std::size_t{1} << 21;

// kSmall is never larger than the default: its file is held until the default's way (libpng's
// own image data, DefaultStream) has been made as well where it may be smaller, and the smaller
// is written. It is not made where the file is no more than the least any deflate could make of
// the rows (two bits for each run of at most kLongestRun bytes: a constant picture), nor where
// kSampleBands bands of kSampleRows rows spread down the picture, as the mode filtered and
// deflated them (a palette's chunks counted at their share), are at most kDefaultWithinPercent
// of the same rows filtered as libpng filters them at libdeflate's level 6 (the mode's estimate
// of the default's bytes). Pictures too short for the bands make it in any case. Over some 280
// rendered pictures a file was at most 0.07 times the default's bytes above that ratio where it
// was 0.8 or more.
constexpr std::size_t kLongestRun = 258;
constexpr int kSampleBands = 4;
constexpr int kSampleRows = 8;
constexpr std::size_t kDefaultWithinPercent = 92;
// The rows of the band on which the richer level tries the rows as they are.
constexpr int kNoneRows = 32;

// A pixel's red, green, blue and alpha in one word, red in its first byte in memory.
inline std::uint32_t PngBytes(const std::uint8_t* pixel) {
  Pixel p;
  std::memcpy(&p, pixel, sizeof p);
  const std::uint32_t rgba = RgbaOfPixel(p);
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(rgba);
  return rgba;
}

// Each byte of `a` less the same byte of `b`, modulo 256: no byte borrows from the next.
inline std::uint32_t ByteDifference(std::uint32_t a, std::uint32_t b) {
  constexpr std::uint32_t kHigh = 0x80808080u;
  return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

// A row of `width` pixels (the platform's Pixel, read as unaligned words from `pixels`) as a
// PNG row with the Sub filter: out[0] the filter's type, then each pixel's red, green, blue
// (and alpha, with kChannels 4) less those of the pixel to its left. `out` may lie over the
// pixels, at or before them: each pixel is read before the bytes of the pixel to its left are
// written (a word, whose last byte the next pixel's bytes cover).
template <std::size_t kChannels>
void SubFilterPixels(const std::uint8_t* pixels, std::size_t width, std::uint8_t* out) {
  std::uint32_t left = 0;
  std::uint32_t here = PngBytes(pixels);
  out[0] = 1;
  std::uint8_t* o = out + 1;
  for (std::size_t x = 0; x + 1 < width; ++x, o += kChannels) {
    const std::uint32_t next = PngBytes(pixels + 4 * (x + 1));
    const std::uint32_t filtered = ByteDifference(here, left);
    std::memcpy(o, &filtered, sizeof filtered);
    left = here;
    here = next;
  }
  const std::uint32_t filtered = ByteDifference(here, left);
  std::memcpy(o, &filtered, kChannels);
}

void SubFilterPixels(const std::uint8_t* pixels, std::size_t width, std::size_t channels,
                     std::uint8_t* out) {
  if (channels == 4) {
    SubFilterPixels<4>(pixels, width, out);
  } else {
    SubFilterPixels<3>(pixels, width, out);
  }
}

// A row of `width` pixels (the platform's Pixel) as a PNG row's bytes: red, green, blue and,
// with kChannels 4, alpha. Without alpha each pixel's bytes are written as a word, whose last
// byte the next pixel's cover; four pixels at a time where SSE2 is there.
template <std::size_t kChannels>
void PixelsToBytes(const Pixel* pixels, std::size_t width, std::uint8_t* out) {
  std::size_t x = 0;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i middle = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    for (; x + 4 < width; x += 4, out += 4 * kChannels) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
      const __m128i rgba = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low), _mm_and_si128(p, middle)),
          _mm_slli_epi32(_mm_and_si128(p, low), 16));
      if constexpr (kChannels == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), rgba);
      } else {
        std::uint32_t words[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words), rgba);
        std::memcpy(out, &words[0], 4);
        std::memcpy(out + 3, &words[1], 4);
        std::memcpy(out + 6, &words[2], 4);
        std::memcpy(out + 9, &words[3], 4);
      }
    }
  }
#endif
  for (; x + 1 < width; ++x, out += kChannels) {
    std::uint32_t rgba = RgbaOfPixel(pixels[x]);
    if constexpr (std::endian::native == std::endian::big) rgba = __builtin_bswap32(rgba);
    std::memcpy(out, &rgba, sizeof rgba);
  }
  std::uint32_t rgba = RgbaOfPixel(pixels[width - 1]);
  if constexpr (std::endian::native == std::endian::big) rgba = __builtin_bswap32(rgba);
  std::memcpy(out, &rgba, kChannels);
}

// The buffers of one thread's images, used again by the next.
struct Buffers {
  RawBuffer rows;     // a whole image's rows, each after a byte for its filter type
  RawBuffer indices;  // the same as palette indices, while the image may take a palette
  RawBuffer deflated;
  RawBuffer sample;  // kSmall: the sample bands as libpng filters them
};
Buffers& ThreadBuffers() {
  thread_local Buffers buffers;
  return buffers;
}

}  // namespace

EncoderRules& EncoderRulesForTesting() {
  static EncoderRules rules;
  return rules;
}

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
  std::string software;
  std::uint32_t pixels_per_metre = 0;  // a pHYs chunk when not 0
  PngCompression mode = PngCompression::kFast;
  ModeSettings settings{};
  EncoderRules rules = EncoderRulesForTesting();
  bool whole = true;
  int rows_written = 0;
  Buffers& buffers = ThreadBuffers();
  // A whole image: its rows as they are at a stride of row_bytes + 1, each after a byte for its
  // filter type, and their colours.
  std::uint8_t* rows = nullptr;
  std::uint8_t* indices = nullptr;  // the palette indices, at a stride of width + 1
  ColourModel colours;
  ImageDataRequest kept;  // KeepImageData's; no `take`: none
  int cut = 0;
  // kSmall: where the file's bytes are held while the default's way may still be smaller.
  std::vector<std::uint8_t>* held = nullptr;
  std::size_t default_estimate = 0;  // of the sample bands; 0: none made
  // A streamed image's deflate, in pieces on the jobs of the share. Its rows wait in the pieces
  // as pixels, `lead` bytes after the start of `piece_row` bytes each (room for the filter's
  // type byte, with alpha), and become PNG rows on the job that deflates them.
  std::unique_ptr<ParallelDeflate> stream;
  std::size_t lead = 0;
  std::size_t piece_row = 0;
  // kSmall streams the default's way instead, its data sent in chunks of kChunkData.
  std::unique_ptr<DefaultStream> default_stream;
  std::vector<std::uint8_t> row;  // a streamed row's bytes

  void WriteAll(const std::uint8_t* data, std::size_t size) {
    if (!ok) return;
    if (held) {
      held->insert(held->end(), data, data + size);
      return;
    }
    file.Write(data, size);
    if (!file.ok()) Fail(file.error());
  }

  void Chunk(const char* type, const std::uint8_t* data, std::size_t size) {
    WritePngChunk(type, data, size,
                  [this](const std::uint8_t* bytes, std::size_t n) { WriteAll(bytes, n); });
  }

  // The signature, the header, the palette when there is one and the text entry.
  void Head(const Palette* with_palette) {
    WriteAll(kPngSignature, sizeof kPngSignature);
    std::uint8_t header[13];
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;  // bits per channel or per index
    // Indexed colour, or truecolour with alpha or without.
    header[9] = with_palette ? 3 : channels == 4 ? 6 : 2;
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlace
    Chunk("IHDR", header, sizeof header);
    if (with_palette) {
      std::vector<std::uint8_t> rgb;
      std::vector<std::uint8_t> alpha;
      for (const std::uint32_t c : with_palette->colors()) {
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                               static_cast<std::uint8_t>(c >> 16)});
        alpha.push_back(static_cast<std::uint8_t>(c >> 24));
      }
      Chunk("PLTE", rgb.data(), rgb.size());
      // Entries past the last translucent one are opaque without being listed.
      while (!alpha.empty() && alpha.back() == 255) alpha.pop_back();
      if (!alpha.empty()) Chunk("tRNS", alpha.data(), alpha.size());
    }
    const std::string text = std::string("Software") + '\0' + software;
    Chunk("tEXt", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (pixels_per_metre != 0) {
      std::uint8_t size[9];
      PutBigEndian(size, pixels_per_metre);
      PutBigEndian(size + 4, pixels_per_metre);
      size[8] = 1;  // the unit is the metre
      Chunk("pHYs", size, sizeof size);
    }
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

  // The first row of sample band `band`: the bands lie at the middles of equal parts.
  int SampleTop(int band) const {
    return static_cast<int>(static_cast<std::int64_t>(height - kSampleRows) * (2 * band + 1) /
                            (2 * kSampleBands));
  }

  // Whether the picture is tall enough for sample bands to tell what the default would make.
  bool Sampled() const { return height >= 4 * kSampleBands * kSampleRows; }

  // The sample bands' bytes: `deflate(data, size, out, room)` of each band of `image`, rows at
  // `stride`, into the sample buffer past a band's bytes (which EstimateDefault fills); 0 when
  // one fails.
  template <typename DeflateBand>
  std::size_t SampleBands(const std::uint8_t* image, std::size_t stride, DeflateBand&& deflate) {
    const std::size_t band = stride * kSampleRows;
    std::uint8_t* out = buffers.sample.Reserve(band + DeflateRoom(band)) + band;
    std::size_t sum = 0;
    for (int b = 0; b < kSampleBands; ++b) {
      const std::size_t size = deflate(image + static_cast<std::size_t>(SampleTop(b)) * stride,
                                       band, out, DeflateRoom(band));
      if (size == 0) return 0;
      sum += size;
    }
    return sum;
  }
  // The sample bands' bytes of the unfiltered image `image` (rows of `bytes` bytes at a stride
  // of bytes + 1, `bpp` bytes a pixel), row y filtered as `way_of(y)` says into the sample
  // buffer's first band, then deflated by `deflate` as SampleBands does.
  template <typename WayOf, typename DeflateBand>
  std::size_t FilteredBands(const std::uint8_t* image, std::size_t bytes, std::size_t bpp,
                            WayOf&& way_of, DeflateBand&& deflate) {
    const std::size_t stride = bytes + 1;
    const std::size_t band = stride * kSampleRows;
    std::uint8_t* sample = buffers.sample.Reserve(band + DeflateRoom(band));
    return SampleBands(
        image, stride,
        [&](const std::uint8_t* first, std::size_t, std::uint8_t* out, std::size_t room) {
          const auto top = static_cast<int>((first - image) / static_cast<std::ptrdiff_t>(stride));
          for (int r = 0; r < kSampleRows; ++r) {
            const std::uint8_t* row_at = first + static_cast<std::size_t>(r) * stride + 1;
            FilterRow(row_at, row_at - stride, bytes, bpp, way_of(top + r),
                      sample + static_cast<std::size_t>(r) * stride);
          }
          return deflate(sample, band, out, room);
        });
  }
  std::size_t FilteredBandsAt(int level, const std::uint8_t* image, std::size_t bytes,
                              std::size_t bpp, FilterChoice way) {
    return FilteredBands(
        image, bytes, bpp, [way](int) { return way; },
        [level](const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t room) {
          return DeflateWith(level, data, size, out, room);
        });
  }

  // Whether the rows as they are deflate smaller at `level` than as `ways` filter them, on a band
  // of kNoneRows rows at the middle of the picture: as long as deflate's window, since their
  // matches lie in the rows above.
  bool NoneDeflatesSmaller(const std::uint8_t* image, std::size_t bytes, std::size_t bpp,
                           const std::vector<TrialResult>& ways, int group_rows, int level) {
    const std::size_t stride = bytes + 1;
    const int rows = std::min(height, kNoneRows);
    const int top = (height - rows) / 2;
    const std::size_t band = stride * static_cast<std::size_t>(rows);
    std::uint8_t* filtered = buffers.sample.Reserve(band + DeflateRoom(band));
    std::uint8_t* out = filtered + band;
    const std::vector<std::uint8_t> zero(bytes, 0);
    std::size_t sizes[2] = {};
    for (int as_they_are = 0; as_they_are < 2; ++as_they_are) {
      for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row_at = image + static_cast<std::size_t>(top + r) * stride + 1;
        FilterRow(row_at, top + r > 0 ? row_at - stride : zero.data(), bytes, bpp,
                  as_they_are ? FilterChoice::kNone : WayOfRow(ways, group_rows, top + r, 0),
                  filtered + static_cast<std::size_t>(r) * stride);
      }
      sizes[as_they_are] = DeflateWith(level, filtered, band, out, DeflateRoom(band));
    }
    return sizes[1] != 0 && sizes[1] < sizes[0];
  }

  // The estimate of the default's bytes on the sample bands: their rows as they are filtered as
  // libpng filters them, deflated at the mode's estimate level. Made before the rows are
  // filtered.
  void EstimateDefault() {
    default_estimate =
        FilteredBandsAt(settings.estimate_level, rows, row_bytes, channels, FilterChoice::kAll);
  }

  // The bytes of a truecolour file before its image data: the signature, the header and the
  // text entry.
  std::size_t TruecolourHead() const {
    return sizeof kPngSignature + (12 + 13) + (12 + 9 + software.size());
  }

  // kSmall: whether the default's way may make a smaller file than the mode's, `mine` bytes
  // but its end (`head` of them before the image data), whose sample bands took `bands` bytes.
  bool DefaultMayBeSmaller(std::size_t mine, std::size_t head, std::uint64_t bands) {
    // The default's image data is at least a chunk, a zlib stream's header and Adler-32, and
    // two bits for each run of its rows' bytes.
    const std::uint64_t rows_bytes = (row_bytes + 1) * static_cast<std::uint64_t>(height);
    if (mine <= TruecolourHead() + 12 + 6 + rows_bytes / (4 * kLongestRun)) return false;
    if (!rules.small_default_judged || default_estimate == 0 || bands == 0) return true;
    // A palette's chunks, which the default's file does without, count at the bands' share.
    const std::uint64_t palette = head - TruecolourHead();
    const std::uint64_t sampled = kSampleBands * kSampleRows;
    const auto all = static_cast<std::uint64_t>(height);
    return (bands * all + palette * sampled) * 100 > default_estimate * all * kDefaultWithinPercent;
  }

  // kSmall: writes the mode's file, `mine` but its end, or the default's way where that is
  // smaller. `filtered`: the truecolour rows were filtered in place, and are brought back.
  void WriteSmaller(std::vector<std::uint8_t>& mine, bool may_be_smaller, bool filtered) {
    if (!ok) return;
    if (may_be_smaller) {
      std::vector<std::uint8_t> theirs;
      if (DefaultFile(filtered, mine.size(), theirs) && theirs.size() < mine.size()) {
        mine.swap(theirs);
      }
    }
    WriteAll(mine.data(), mine.size());
  }

  // kSmall: the default's way of the rows, as a file but its end in `theirs`. False, `theirs`
  // left empty, once its image data is no smaller than `limit` bytes.
  bool DefaultFile(bool filtered, std::size_t limit, std::vector<std::uint8_t>& theirs) {
    const std::size_t stride = row_bytes + 1;
    if (filtered) {
      const std::vector<std::uint8_t> zero(row_bytes, 0);
      for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        std::uint8_t* row_at = rows + y * stride;
        UnfilterRow(row_at, y > 0 ? row_at + 1 - stride : zero.data(), row_bytes, channels,
                    row_at + 1);
      }
    }
    DefaultStream default_way(width, height, channels);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      default_way.Add(rows + y * stride + 1);
      if (default_way.size() >= limit) return false;
    }
    default_way.Finish();
    held = &theirs;
    Head(nullptr);
    ImageData(default_way.data(), default_way.size());
    held = nullptr;
    return true;
  }

  // Deflates the filtered image at `level` and writes it; with `keep` its data is also handed to
  // `kept`.
  void Deflate(const std::uint8_t* data, std::size_t size, int level, bool keep) {
    const std::size_t room = DeflateRoom(size);
    std::uint8_t* out = buffers.deflated.Reserve(room);
    const std::size_t deflated = DeflateWith(level, data, size, out, room);
    if (deflated == 0) {
      Fail(ENOMEM);
      return;
    }
    ImageData(out, deflated);
    if (keep && ok) kept.take(std::vector<std::uint8_t>(out, out + deflated), 0, {});
  }

  // Deflates the filtered image (`size` bytes) with ISA-L and writes it; with `keep` its data is
  // also handed to `kept`. False when it fails.
  bool DeflateQuick(const std::uint8_t* image, std::size_t size, bool keep) {
    const std::size_t room = DeflateRoom(size);
    std::uint8_t* out = buffers.deflated.Reserve(room);
    const std::size_t deflated = QuickDeflate(image, size, out, room);
    if (deflated == 0) return false;
    ImageData(out, deflated);
    if (keep && ok) kept.take(std::vector<std::uint8_t>(out, out + deflated), 0, {});
    return true;
  }

  // Deflates the filtered truecolour image at `level` in two pieces, the rows above `cut` and
  // the rest, writes it and hands it to `kept`.
  void DeflateInTwo(std::size_t size, int level) {
    const std::size_t head = (row_bytes + 1) * static_cast<std::size_t>(cut);
    libdeflate_compressor* compressor = Compressor(level);
    if (!compressor) {
      Fail(ENOMEM);
      return;
    }
    std::vector<std::uint8_t> data;
    const std::uint32_t head_adler = StartTwoPieceStream(level, rows, head, data);
    const std::size_t tail_at = data.size();
    const std::size_t tail = size - head;
    const std::size_t room = libdeflate_deflate_compress_bound(compressor, tail);
    data.resize(tail_at + room + 4);
    const std::size_t deflated =
        libdeflate_deflate_compress(compressor, rows + head, tail, data.data() + tail_at, room);
    if (deflated == 0) {
      data.clear();
      Fail(0);
      return;
    }
    data.resize(tail_at + deflated);
    const std::uint32_t tail_adler = libdeflate_adler32(1, rows + head, tail);
    EndTwoPieceStream(head_adler, tail_adler, tail, data);
    ImageData(data.data(), data.size());
    if (ok) kept.take(std::move(data), cut, {tail_at, tail_adler, tail});
  }

  // A whole image's end: its colour model, filters and deflate, in kSmall the default's way
  // where it may be smaller.
  void FinishWhole() {
    const auto pixels = static_cast<std::size_t>(width);
    const bool small = mode == PngCompression::kSmall;
    std::vector<std::uint8_t> mine;  // kSmall: the file but its end, held (WriteSmaller)
    if (small) held = &mine;
    const bool palette = rules.palette && colours.TakesPalette(rows + 1, row_bytes + 1, pixels,
                                                               channels, height, indices);
    const std::size_t size = (row_bytes + 1) * static_cast<std::size_t>(height);
    const bool keep = kept.take && mode == PngCompression::kFast && !palette;
    bool quick = mode == PngCompression::kFast && !keep && rules.quick_deflate &&
                 HasQuickDeflate() && size >= kQuickBytes;
    if (Sampled()) EstimateDefault();
    // The image's rows as the colour model has them.
    std::uint8_t* image = palette ? indices : rows;
    const std::size_t bytes = palette ? pixels : row_bytes;
    const std::size_t stride = bytes + 1;
    if (palette) {
      Head(&colours.palette());
    } else {
      Head(nullptr);
    }
    const std::size_t head = mine.size();
    const int fresh = keep && cut > 0 && cut < height ? cut : 0;
    if (keep && fresh == 0) cut = 0;
    BandTrial trial = palette ? settings.palette_trial : settings.trial;
    trial.ways &= rules.filter_ways;
    const std::size_t bpp = palette ? 1 : channels;
    std::vector<TrialResult> ways = TryWays(image, bytes, bpp, height, trial);
    // The sample bands as the trial's ways filter them, deflated by `deflate`.
    const auto trial_bands = [&](auto&& deflate) {
      return FilteredBands(
          image, bytes, bpp, [&](int y) { return WayOfRow(ways, trial.group_rows, y, fresh); },
          deflate);
    };
    const auto trial_bands_at = [&](int at) {
      return trial_bands([at](const std::uint8_t* data, std::size_t n, std::uint8_t* out,
                              std::size_t room) { return DeflateWith(at, data, n, out, room); });
    };
    int level = palette ? settings.palette_level : settings.level;
    std::uint64_t bands = 0;  // the sample bands at `level`
    if (default_estimate > 0) {
      if (quick) {
        const std::size_t quick_bands = trial_bands(QuickDeflate);
        quick = quick_bands != 0 &&
                quick_bands * 100 <= default_estimate * settings.quick_within_percent;
      }
      if (!quick && rules.richer_level) {
        bands = trial_bands_at(level);
        if (bands * 100 > default_estimate * settings.richer_within_percent) {
          level = settings.richer_level;
          bands = 0;
          // Rows as they are may repeat the rows above at distances that the trial's level and
          // band do not reach (wide bands of one colour): a longer band at this level tells.
          if (settings.richer_tries_none && rules.none_at_richer_level && fresh == 0 &&
              (trial.ways & 1u) &&
              NoneDeflatesSmaller(image, bytes, bpp, ways, trial.group_rows, level)) {
            for (TrialResult& group : ways) group.way = FilterChoice::kNone;
          }
        }
      }
    }
    FilterGroups(image, bytes, bpp, height, trial.group_rows, ways, fresh);
    const std::size_t image_size = stride * static_cast<std::size_t>(height);
    if (fresh > 0) {
      DeflateInTwo(size, level);
    } else if (!quick || !DeflateQuick(image, image_size, keep)) {
      Deflate(image, image_size, level, keep);
    }
    held = nullptr;
    if (small) {
      if (bands == 0 && default_estimate > 0) bands = trial_bands_at(level);
      WriteSmaller(mine, DefaultMayBeSmaller(mine.size(), head, bands), !palette);
    }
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

  // kSmall: a streamed row's bytes to the default's way, its data written in whole chunks.
  void AddDefaultRow(const std::uint8_t* bytes) {
    default_stream->Add(bytes);
    const std::size_t ready = default_stream->size() / kChunkData * kChunkData;
    if (ready == 0) return;
    ImageData(default_stream->data(), ready);
    default_stream->Drop(ready);
  }

  // The next `count` rows: `to_bytes(row, out)` writes a row's bytes to `out`,
  // `to_pixels(row, out)` a row's pixels (a streamed kFast image's piece).
  template <typename Row, typename ToBytes, typename ToPixels>
  void AddRows(const Row* const* in, int count, ToBytes&& to_bytes, ToPixels&& to_pixels) {
    if (!ok) return;
    count = std::min(count, height - rows_written);
    for (int i = 0; i < count; ++i, ++rows_written) {
      if (whole) {
        std::uint8_t* at = rows + static_cast<std::size_t>(rows_written) * (row_bytes + 1) + 1;
        to_bytes(in[i], at);
      } else if (default_stream) {
        Stream([&] {
          to_bytes(in[i], row.data());
          AddDefaultRow(row.data());
        });
        if (!ok) return;
      } else {
        // The job that deflates the row's piece makes it a PNG row.
        Stream([&] { to_pixels(in[i], stream->Extend(piece_row) + lead); });
        if (!ok) return;
      }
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
  s.software = software_text;
  s.settings = SettingsOf(mode);
  s.mode = mode;
  s.whole = (s.row_bytes + 1) * static_cast<std::uint64_t>(height) <= whole_image_bytes;
  try {
    if (s.whole) {
      // The header waits for the rows: they tell whether the image takes a palette.
      const auto rows = static_cast<std::size_t>(height);
      s.rows = s.buffers.rows.Reserve((s.row_bytes + 1) * rows);
      const auto pixels = static_cast<std::size_t>(width);
      s.indices = s.buffers.indices.Reserve((pixels + 1) * rows);
    } else if (mode == PngCompression::kSmall) {
      s.default_stream = std::make_unique<DefaultStream>(width, height, s.channels);
      s.row.resize(s.row_bytes);
      s.Head(nullptr);
    } else {
      // A PNG row is no longer than its pixels with a byte before them: made in place.
      const auto pixels = static_cast<std::size_t>(width);
      const std::size_t channels = s.channels;
      s.lead = channels == 4 ? 1 : 0;
      s.piece_row = s.lead + pixels * sizeof(Pixel);
      const std::size_t lead = s.lead;
      const std::size_t piece_row = s.piece_row;
      const std::size_t png_row = s.row_bytes + 1;
      s.stream = std::make_unique<ParallelDeflate>(
          kStreamLevel, CurrentJobShare(),
          [&s](const std::uint8_t* data, std::size_t size) { s.ImageData(data, size); },
          ParallelDeflate::kPieceBytes,
          [=](std::uint8_t* rows, std::size_t size) {
            for (std::size_t r = 0; r < size / piece_row; ++r) {
              SubFilterPixels(rows + r * piece_row + lead, pixels, channels, rows + r * png_row);
            }
          },
          ParallelDeflate::Units{piece_row, png_row});
      s.Head(nullptr);
    }
  } catch (const std::bad_alloc&) {
    s.Fail(ENOMEM);
    return;
  }
}

DeflatePngWriter::~DeflatePngWriter() = default;

void DeflatePngWriter::WriteRows(const std::uint8_t* const* rows, int count) {
  State& s = *state_;
  const auto width = static_cast<std::size_t>(s.width);
  const std::size_t channels = s.channels;
  s.AddRows(
      rows, count,
      [&](const std::uint8_t* row, std::uint8_t* out) { std::memcpy(out, row, s.row_bytes); },
      [&](const std::uint8_t* row, std::uint8_t* pixels) {
        for (std::size_t x = 0; x < width; ++x, row += channels) {
          const Pixel alpha = channels == 4 ? row[3] : 255;
          const Pixel p = alpha << 24 | Pixel{row[0]} << 16 | Pixel{row[1]} << 8 | row[2];
          std::memcpy(pixels + x * sizeof p, &p, sizeof p);
        }
      });
}

void DeflatePngWriter::WritePixelRows(const Pixel* const* rows, int count) {
  State& s = *state_;
  const auto width = static_cast<std::size_t>(s.width);
  s.AddRows(
      rows, count,
      [&](const Pixel* row, std::uint8_t* out) {
        if (s.channels == 4) {
          PixelsToBytes<4>(row, width, out);
        } else {
          PixelsToBytes<3>(row, width, out);
        }
      },
      [&](const Pixel* row, std::uint8_t* pixels) {
        std::memcpy(pixels, row, width * sizeof(Pixel));
      });
}

PngWriteResult DeflatePngWriter::Finish() {
  State& s = *state_;
  if (s.ok && s.rows_written != s.height) s.Fail(0);  // an image without all its rows
  if (s.ok && s.whole) {
    try {
      s.FinishWhole();
    } catch (const std::bad_alloc&) {
      s.Fail(ENOMEM);
    } catch (const std::runtime_error&) {
      s.Fail(0);
    }
    s.held = nullptr;  // a vector of FinishWhole's
  } else if (s.ok) {
    s.Stream([&s] {
      if (s.default_stream) {
        s.default_stream->Finish();
        s.ImageData(s.default_stream->data(), s.default_stream->size());
      } else {
        s.stream->Finish();
      }
    });
  }
  if (s.ok) s.Chunk("IEND", nullptr, 0);
  if (!s.file.Close() && s.ok) s.Fail(s.file.error());
  return {s.ok, s.error};
}

void DeflatePngWriter::SetPixelsPerMetre(std::uint32_t pixels_per_metre) {
  state_->pixels_per_metre = pixels_per_metre;
}

void DeflatePngWriter::KeepImageData(ImageDataRequest request) {
  state_->cut = request.cut;
  state_->kept = std::move(request);
}

PngEncoder::PngEncoder(const std::string& file_name, PngCreate create, int width, int height,
                       const char* software_text, bool alpha, PngCompression mode, bool streamed,
                       std::uint32_t pixels_per_metre) {
  if (mode == PngCompression::kDefault) {
    libpng_ = std::make_unique<PngRowWriter>(file_name, create, width, height, software_text, alpha,
                                             pixels_per_metre);
  } else {
    deflate_ =
        std::make_unique<DeflatePngWriter>(file_name, create, width, height, software_text, alpha,
                                           mode, streamed ? 0 : DeflatePngWriter::kWholeImageBytes);
    deflate_->SetPixelsPerMetre(pixels_per_metre);
  }
}

PngEncoder::~PngEncoder() = default;

void PngEncoder::WriteRows(const std::uint8_t* const* rows, int count) {
  if (libpng_) libpng_->WriteRows(rows, count);
  if (deflate_) deflate_->WriteRows(rows, count);
}

void PngEncoder::WritePixelRows(const Pixel* const* rows, int count, int width, bool alpha) {
  if (deflate_) {
    deflate_->WritePixelRows(rows, count);
    return;
  }
  const std::size_t row_bytes = std::size_t(width) * (alpha ? 4 : 3);
  if (bytes_.size() < row_bytes * std::size_t(count)) bytes_.resize(row_bytes * std::size_t(count));
  rows_.resize(std::size_t(count));
  for (int y = 0; y < count; ++y) {
    std::uint8_t* out = bytes_.data() + std::size_t(y) * row_bytes;
    PixelRowToBytes(rows[y], width, alpha, out);
    rows_[std::size_t(y)] = out;
  }
  libpng_->WriteRows(rows_.data(), count);
}

void PngEncoder::KeepImageData(ImageDataRequest request) {
  if (deflate_) deflate_->KeepImageData(std::move(request));
}

PngWriteResult PngEncoder::Finish() { return libpng_ ? libpng_->Finish() : deflate_->Finish(); }

}  // namespace tavrel
