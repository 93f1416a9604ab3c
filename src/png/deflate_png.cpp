#include "png/deflate_png.h"

#include <libdeflate.h>
#if defined(TAVREL_WITH_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/binary_writer.h"
#include "platform/large_buffer.h"
#include "png/default_stream.h"
#include "png/parallel_deflate.h"
#include "png/png_chunks.h"
#include "png/png_rows.h"

namespace tavrel {

namespace {

constexpr std::size_t kChunkData = std::size_t{1} << 20;  // image data per IDAT chunk

// The levels and filters of a mode, chosen by measurement on rendered grids of every kind
// (bench/encoder_bench.cpp). In kFast a truecolour picture (over 256 colours: smooth ramps,
// terrain, noise) takes the Sub filter, or another way a trial band tells (TryBand). A palette
// picture (class maps, few-valued grids) is a third of the bytes, where the filter matters
// most: it is filtered in bands of kBandRows rows, each band taking the way whose rows deflate
// smallest in a trial at `trial_level`; only one band in `trial_every` is tried, and the bands
// above it take its way. In kSmall a truecolour picture is filtered the same way (smooth real
// terrain deflates some 5 to 12 % smaller than with Sub alone), and its bands and a palette
// picture's may also stay unfiltered (wide bands of one colour: the synthetic hills through a
// named ramp, 0.91 to 0.63 times the default's bytes).
struct ModeSettings {
  int truecolour_level;  // libdeflate: whole truecolour images
  int palette_level;     // libdeflate: whole palette images
  int zlib_level;        // images streamed in bands, Sub-filtered (kFast)
  int ways;              // how many of kWays a palette band may take
  int trial_level;
  int trial_every;  // bands per trial
};
constexpr int kBandRows = 32;
// kSmall filters a truecolour picture's bands as a palette picture's, trying one band in four:
// its rows are three times the bytes, and trying every band saved under 0.5 %.
constexpr int kTruecolourTrialEvery = 4;
// kSmall on a truecolour picture of at most kThoroughPixels pixels (a crop, a small grid),
// where the strongest level costs little: the band-filtered rows, every row as it is and every
// row Average, each deflated at kThoroughLevel, the smallest taken. Rough terrain through a
// ramp of few distinct colours deflates smallest unfiltered at that level, smooth terrain with
// Average.
constexpr std::size_t kThoroughPixels = std::size_t{1} << 18;
constexpr int kThoroughLevel = 12;
// kSmall on a larger truecolour picture of which at least one row in kRepeatShare repeats the
// row above (a model resampled by nearest cell): deflated at kRepeatLevel, where libdeflate
// parses near-optimally, which makes such pictures some 13 % smaller than at the mode's level,
// in some 0.3 s for a standard grid; where that leaves under kRepeatTinyPercent of the rows'
// bytes (a coarse model in large blocks, of little content), kThoroughLevel is tried as well.
constexpr int kRepeatShare = 4;
constexpr int kRepeatLevel = 10;
constexpr std::size_t kRepeatTinyPercent = 1;
// kSmall on a truecolour picture of kThoroughPixels to kJudgedBytes of rows: deflated at
// kRepeatLevel as well when the sample bands (kSampleBands) tell that the mode's level would
// leave it above kSmallWithinPercent of the default's bytes, their rows as the mode filters them
// deflated at that level against the same rows filtered as the default mode filters them at
// kSampleLevel (which overstates the ratio by 0.2 to 4 %). Named ramps on real terrain, whose
// files were up to 0.95 times the default's, become some 0.87 times, in about 1 s for a
// standard grid instead of 0.17 s.
constexpr std::size_t kJudgedBytes = std::size_t{16} << 20;
constexpr std::size_t kSmallWithinPercent = 92;
// kSmall is never larger than the default: its file is held until the default's way (libpng's
// own image data, DefaultStream) has been tried as well where that may be smaller, and the
// smaller is written. It is not tried where the mode's file is no more than the least any
// deflate could make of the default's rows (a code of at least two bits for each run of at most
// kLongestRun bytes: constant pictures, smooth palettes). It is tried where the mode took the
// thorough way (DeflateThorough, whose time dwarfs the default's), for a picture too short for
// the sample bands, and where the sample bands, as the mode filtered and deflated them (a
// palette's chunks counted at their share), are above kDefaultWithinPercent of the default's
// estimate on the same bands (DefaultEstimate). Over some 280 rendered pictures of every kind
// and size a file was at most 0.07 times the default's bytes above that ratio where it was
// 0.8 or more (0.11 for a palette picture at 0.67). Gradients and coarse models in large
// blocks, about 1.0, take the default's way where it is smaller; real terrain, the bench's
// sample grids and class maps stay at 0.5 to 0.89 and take no more time. DefaultStream stops
// once its data is no smaller.
constexpr std::size_t kLongestRun = 258;
constexpr std::size_t kDefaultWithinPercent = 92;
// kFast's trial of Up against Sub on a truecolour picture (TruecolourFilter::kTrial): the rows
// of a band, how small a band's Sub data may be to count (a 1 / kTrialContent of its bytes),
// and how much larger Up's may be, in per cent, for Up to be taken. A band smaller than that
// still takes Up when Up's data is at most kUpFarBelowPercent of Sub's: a coarse model
// resampled by nearest cell, in blocks of rows that repeat, is next to nothing either way, but
// many times smaller with Up.
constexpr int kTrialRows = 32;
constexpr std::size_t kTrialContent = 64;
constexpr std::size_t kUpWithinPercent = 104;
constexpr std::size_t kUpFarBelowPercent = 50;
// The trial's third way, each row Sub or Up by the smaller sum of magnitudes (Up on a row that
// repeats the one above), deflated at the mode's truecolour level: tried when each is the
// choice of at least one row in kMixedShare, and taken when its data is at most
// kMixedWithinPercent of the better of the other two. A model resampled by nearest cell, whose
// rows repeat in twos or threes, deflates some 6 to 18 % smaller.
constexpr int kMixedShare = 8;
constexpr std::size_t kMixedWithinPercent = 95;
// The trial's last way for a picture that keeps Sub: its rows as they are, deflated at
// kFastNoneLevel, whose longer search finds the runs of the rows above; taken below the band
// (and by the rows above it) when its data is at most kNoneWithinPercent of Sub's. Smooth
// surfaces through a ramp of few colours, in wide bands of one colour (the bench's synthetic
// hills), deflate so 0.75 to 0.88 times the default's bytes instead of 1.18 to 1.32, in about
// Sub's time at its level.
constexpr int kFastNoneLevel = 4;
constexpr std::size_t kNoneWithinPercent = 95;
// kFast on a large truecolour picture filtered with Up (real terrain, shaded relief): ISA-L's
// deflate takes the whole image, in about half libdeflate's time, when its data is no more than
// kQuickWithinPercent of what the default mode would write. That is judged on kSampleBands
// bands of kSampleRows rows spread down the picture: the image's own filtered rows deflated by
// ISA-L, against the same rows filtered as the default mode filters them and deflated at
// kSampleLevel. On real terrain the judgement errs by under 3 % of the default's bytes; a
// topography with sharp coasts, and some colour ramps, keep libdeflate. Pictures that take Sub
// (noise, smooth synthetic surfaces) deflate over 14 % larger with ISA-L and are not judged,
// nor are pictures of under kQuickBytes: the judgement would cost more than it saves.
constexpr int kSampleBands = 4;
constexpr int kSampleRows = 8;
constexpr int kSampleLevel = 6;
constexpr std::size_t kQuickWithinPercent = 118;
constexpr std::size_t kQuickBytes = std::size_t{1} << 21;
constexpr FilterChoice kWays[] = {FilterChoice::kSub, FilterChoice::kQuick, FilterChoice::kAll,
                                  FilterChoice::kNone};
ModeSettings SettingsOf(PngCompression mode) {
  if (mode == PngCompression::kSmall) return {7, 7, 6, 4, 1, 1};
  return {kFastTruecolourLevel, 3, 2, 2, 1, 8};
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

// A row of `width` pixels (alpha << 24 | red << 16 | green << 8 | blue, read as unaligned
// words from `pixels`) as a PNG row with the Sub filter: out[0] the filter's type, then each
// pixel's red, green, blue (and alpha, with kChannels 4) less those of the pixel to its left.
// `out` may lie over the pixels, at or before them: each pixel is read before the bytes of the
// pixel to its left are written (a word, whose last byte the next pixel's bytes cover).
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

// kSmall: how the mode made a picture's file, against which the default's way is judged.
struct SmallWay {
  const std::uint8_t* image = nullptr;  // the rows as filtered and deflated
  std::size_t stride = 0;               // their bytes each, the filter's type byte first
  int level = 0;                        // libdeflate's
  std::size_t head = 0;                 // the file's bytes before its image data
  bool truecolour = false;              // `rows` filtered for it (else held as they are)
  bool thorough = false;                // DeflateThorough, whose time dwarfs the default's
};

// The buffers of one thread's images, used again by the next.
struct Buffers {
  RawBuffer rows;     // a whole image's rows, each after a byte for its filter type
  RawBuffer indices;  // the same as palette indices, while the image may take a palette
  RawBuffer deflated;
  RawBuffer up_band;      // kTrial: the band being tried, filtered with Up
  RawBuffer trial_out;    // kTrial: the band deflated each way
  RawBuffer other_band;   // kTrial: the band, each row Sub or Up, or each as it is
  RawBuffer sample;       // the sample bands, filtered as the default mode filters them
  RawBuffer quick_state;  // ISA-L's working memory
};
Buffers& ThreadBuffers() {
  thread_local Buffers buffers;
  return buffers;
}

#if defined(TAVREL_WITH_ISAL)
// `size` bytes deflated by ISA-L at its level 1 into `out`: as a whole zlib stream, or with
// `head` as raw deflate blocks, the last not final, ending on a byte (the first piece of a
// stream whose other is appended). The bytes written, or 0 when they do not fit in `room`.
std::size_t QuickDeflate(const std::uint8_t* data, std::size_t size, std::uint8_t* out,
                         std::size_t room, bool head = false) {
  if (size > UINT32_MAX) return 0;
  isal_zstream stream;
  isal_deflate_stateless_init(&stream);
  stream.level = 1;
  stream.level_buf = ThreadBuffers().quick_state.Reserve(ISAL_DEF_LVL1_DEFAULT);
  stream.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  stream.gzip_flag = head ? IGZIP_DEFLATE : IGZIP_ZLIB;
  stream.end_of_stream = head ? 0 : 1;
  stream.flush = head ? FULL_FLUSH : NO_FLUSH;
  stream.next_in = const_cast<std::uint8_t*>(data);  // only read
  stream.avail_in = static_cast<std::uint32_t>(size);
  stream.next_out = out;
  stream.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(room, UINT32_MAX));
  if (isal_deflate_stateless(&stream) != COMP_OK) return 0;
  return stream.total_out;
}
#endif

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
  std::string software;
  ModeSettings settings{};
  bool whole = true;
  int rows_written = 0;
  Buffers& buffers = ThreadBuffers();
  // A whole image: its rows Sub-filtered at a stride of row_bytes + 1 (each after a byte for
  // its filter type) and, while it holds at most 256 colours, its palette indices at a stride
  // of width + 1, filtered in place once all are in.
  std::uint8_t* rows = nullptr;
  std::uint8_t* indices = nullptr;
  Palette palette;
  bool palette_possible = true;
  std::vector<std::uint8_t> zero_row;  // the row above the first
  std::vector<std::uint8_t> trial;     // a band filtered each way
  std::vector<std::uint8_t> row;       // a row of pixels as bytes
  std::vector<std::uint8_t> above;     // the bytes of the row before, for the fast filter
  // A streamed image's deflate, in pieces on the jobs of the share. Its rows wait in the pieces
  // as pixels, `lead` bytes after the start of `piece_row` bytes each (room for the filter's
  // type byte, with alpha), and become PNG rows on the job that deflates them.
  std::unique_ptr<ParallelDeflate> stream;
  // kSmall streams the default's way instead, its data sent in chunks of kChunkData.
  std::unique_ptr<DefaultStream> default_stream;
  std::size_t lead = 0;
  std::size_t piece_row = 0;
  PngCompression mode = PngCompression::kFast;
  bool up = false;                   // kFast filters a whole truecolour image with Up
  bool mixed = false;                // kFast filters each row Sub or Up (kMixedShare)
  bool none = false;                 // kFast leaves the rows as they are (kFastNoneLevel)
  std::vector<std::uint8_t> up_row;  // a row filtered with Up, while `mixed`
  // kTrial: the rows are Sub-filtered while a band of kTrialRows rows with content is tried
  // each way; Up from the band after it when Up deflated as small. `band_top`: the band's first
  // row; `up_band`: its rows filtered with Up.
  bool choosing = false;
  // kSmall: a whole truecolour image's rows are held as they are and filtered band by band in
  // whichever way deflates smallest in a trial, as a palette image's are.
  bool raw_rows = false;
  int repeated_rows = 0;  // kSmall: rows the same as the row above
  int band_top = 0;
  std::uint8_t* up_band = nullptr;
  std::uint8_t* trial_out = nullptr;
  std::size_t trial_room = 0;     // trial_out's bytes
  KeptImageData* kept = nullptr;  // KeepImageData's
  int cut = 0;
  // kFast on a large truecolour picture: the sample bands' rows are taken as they come, each
  // filtered as the default mode filters it, for the choice of ISA-L (kQuickWithinPercent).
  bool sampling = false;
  std::uint8_t* sample = nullptr;
  bool estimated = false;  // DefaultEstimate's sum of the sample bands, once made
  std::size_t estimate = 0;
  // kSmall: the level at which SampleAboveSmallWithin deflated the image's own sample bands
  // (0: not), and their bytes.
  int judged_level = 0;
  std::size_t judged_bands = 0;
  // kSmall: where the file's bytes are held while the default's way may still be smaller.
  std::vector<std::uint8_t>* held = nullptr;

  // The first row of sample band `band`: the bands lie at the middles of equal parts.
  int SampleTop(int band) const {
    return static_cast<int>(static_cast<std::int64_t>(height - kSampleRows) * (2 * band + 1) /
                            (2 * kSampleBands));
  }

  // Row `y`'s place among the sample rows, or -1 when it is none of them.
  int SampleIndex(int y) const {
    for (int band = 0; band < kSampleBands; ++band) {
      const int r = y - SampleTop(band);
      if (r >= 0 && r < kSampleRows) return band * kSampleRows + r;
    }
    return -1;
  }

  // Sample band `band`'s rows as the image holds them: `image` (by default `rows`) at a stride
  // of `stride` bytes (by default row_bytes + 1).
  const std::uint8_t* SampleBandRows(int band, const std::uint8_t* image = nullptr,
                                     std::size_t stride = 0) const {
    if (!image) image = rows;
    if (stride == 0) stride = row_bytes + 1;
    return image + static_cast<std::size_t>(SampleTop(band)) * stride;
  }

  // The sample bands' bytes, each band deflated alone at `level` into `out` (`room` bytes): the
  // image's own rows (`image` and `stride` as SampleBandRows takes them), or with `as_default`
  // the rows in `sample`. Each band's size in `sizes` when given; the sum, or 0 when a band
  // fails.
  std::size_t SampleBandsDeflated(int level, bool as_default, std::uint8_t* out, std::size_t room,
                                  std::array<std::size_t, kSampleBands>* sizes = nullptr,
                                  const std::uint8_t* image = nullptr, std::size_t stride = 0) {
    libdeflate_compressor* compressor = Compressor(level);
    if (!compressor) return 0;
    const std::size_t default_band = (row_bytes + 1) * kSampleRows;
    const std::size_t band = as_default || stride == 0 ? default_band : stride * kSampleRows;
    std::size_t sum = 0;
    for (int b = 0; b < kSampleBands; ++b) {
      const std::uint8_t* data = as_default ? sample + static_cast<std::size_t>(b) * default_band
                                            : SampleBandRows(b, image, stride);
      const std::size_t size = libdeflate_zlib_compress(compressor, data, band, out, room);
      if (size == 0) return 0;
      if (sizes) (*sizes)[static_cast<std::size_t>(b)] = size;
      sum += size;
    }
    return sum;
  }

  // What the default mode would make of the sample bands, estimated (kSampleLevel); 0 when that
  // fails or, unless `even_little`, the bands are next to nothing (blocks of rows that repeat, no
  // data), which tell too little of what takes more time.
  // Made once: the sample does not change once it is taken.
  std::size_t DefaultEstimate(std::uint8_t* out, std::size_t room, bool even_little = false) {
    if (!estimated) estimate = SampleBandsDeflated(kSampleLevel, true, out, room);
    estimated = true;
    const std::size_t least = (row_bytes + 1) * kSampleRows * kSampleBands / kTrialContent;
    return estimate < least && !even_little ? 0 : estimate;
  }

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
      const std::vector<std::uint32_t>& colors = with_palette->colors();
      std::vector<std::uint8_t> rgb;
      std::vector<std::uint8_t> alpha;
      for (const std::uint32_t c : colors) {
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

  // Filters the image's rows of `bytes` bytes held at `stride` (each after a byte for its
  // filter type) in place, in bands from the last so that the row above a band is still
  // unfiltered; each band's ways are tried on copies.
  void FilterInPlace(std::uint8_t* image, std::size_t bytes, std::size_t stride, std::size_t bpp,
                     int trial_every) {
    zero_row.assign(bytes, 0);
    const std::size_t band_bytes = stride * kBandRows;
    trial.resize(band_bytes * static_cast<std::size_t>(settings.ways));
    libdeflate_compressor* tester = Compressor(settings.trial_level);
    if (!tester) throw std::bad_alloc();
    std::vector<std::uint8_t> trial_out(libdeflate_zlib_compress_bound(tester, band_bytes));
    const int bands = (height + kBandRows - 1) / kBandRows;
    int way = 0;
    for (int band = bands; band-- > 0;) {
      const int top = band * kBandRows;
      const int rows_in_band = std::min(kBandRows, height - top);
      const bool tried = settings.ways > 1 && (band == bands - 1 || band % trial_every == 0);
      std::size_t smallest = SIZE_MAX;
      for (int w = 0; w < settings.ways; ++w) {
        if (!tried && w != way) continue;
        std::uint8_t* out = trial.data() + band_bytes * static_cast<std::size_t>(w);
        for (int r = 0; r < rows_in_band; ++r) {
          const std::size_t y = static_cast<std::size_t>(top + r);
          const std::uint8_t* row = image + y * stride + 1;
          const std::uint8_t* above = y > 0 ? row - stride : zero_row.data();
          FilterRow(row, above, bytes, bpp, kWays[w], out + static_cast<std::size_t>(r) * stride);
        }
        if (!tried) break;
        const std::size_t size =
            libdeflate_zlib_compress(tester, out, stride * static_cast<std::size_t>(rows_in_band),
                                     trial_out.data(), trial_out.size());
        if (size < smallest) {
          smallest = size;
          way = w;
        }
      }
      std::memcpy(image + static_cast<std::size_t>(top) * stride,
                  trial.data() + band_bytes * static_cast<std::size_t>(way),
                  stride * static_cast<std::size_t>(rows_in_band));
    }
  }

  // Filters the next row of a whole image, its bytes `row`, into `out` as a truecolour row:
  // with Sub, or with Up from the row before (Sub on the first row and on the row at a cut of
  // the kept data, whose rows above may change in a frame).
  void FilterWholeRow(const std::uint8_t* row, std::uint8_t* out) {
    if (raw_rows) {
      std::memcpy(out + 1, row, row_bytes);  // filtered band by band once all are in
      const std::uint8_t* above_row = out + 1 - (row_bytes + 1);
      if (rows_written > 0 && std::memcmp(out + 1, above_row, row_bytes) == 0) ++repeated_rows;
      return;
    }
    if (sampling) {
      // No sample row is the first: the row above is in `above`.
      const int at = SampleIndex(rows_written);
      if (at >= 0) {
        FilterRow(row, above.data(), row_bytes, channels, FilterChoice::kAll,
                  sample + static_cast<std::size_t>(at) * (row_bytes + 1));
      }
    }
    if (!up && !mixed && !choosing) {
      if (none) {
        out[0] = 0;
        std::memcpy(out + 1, row, row_bytes);
      } else {
        SubFilter(row, row_bytes, channels, out);
      }
      if (sampling && SampleIndex(rows_written + 1) >= 0) {
        std::memcpy(above.data(), row, row_bytes);
      }
      return;
    }
    const bool fresh = rows_written == 0 || (kept && rows_written == cut);
    if (fresh || !(up || mixed)) {
      SubFilter(row, row_bytes, channels, out);
    } else if (up) {
      UpFilter(row, above.data(), row_bytes, out);
    } else {
      SubFilter(row, row_bytes, channels, out);
      UpFilter(row, above.data(), row_bytes, up_row.data());
      if (FilteredCost(up_row.data() + 1, row_bytes) < FilteredCost(out + 1, row_bytes)) {
        std::memcpy(out, up_row.data(), row_bytes + 1);
      }
    }
    if (choosing) {
      std::uint8_t* tried =
          up_band + static_cast<std::size_t>(rows_written - band_top) * (row_bytes + 1);
      if (fresh) {
        std::memcpy(tried, out, row_bytes + 1);
      } else {
        UpFilter(row, above.data(), row_bytes, tried);
      }
    }
    std::memcpy(above.data(), row, row_bytes);
  }

  // At the end of a band being tried: deflates its rows each way and takes Up from here on when
  // its data is no more than kUpWithinPercent of Sub's. A band that deflates to almost nothing
  // (no data, a flat colour) tells nothing, and a picture that may still take a palette needs
  // no filter: the next band is tried then.
  void TryBand() {
    const std::size_t stride = row_bytes + 1;
    const std::size_t bytes = stride * kTrialRows;
    const std::uint8_t* sub_rows = rows + static_cast<std::size_t>(band_top) * stride;
    band_top += kTrialRows;
    if (band_top >= height) {
      choosing = false;  // no row left to take Up
      return;
    }
    if (palette_possible) return;
    libdeflate_compressor* sub = Compressor(settings.truecolour_level);
    libdeflate_compressor* up_way = Compressor(kFastUpLevel);
    if (!sub || !up_way || !trial_out) {
      choosing = false;  // Sub, as without the trial
      return;
    }
    const std::size_t sub_size =
        libdeflate_zlib_compress(sub, sub_rows, bytes, trial_out, trial_room);
    const std::size_t up_size =
        libdeflate_zlib_compress(up_way, up_band, bytes, trial_out, trial_room);
    if (sub_size < bytes / kTrialContent) {
      if (up_size == 0 || up_size * 100 > sub_size * kUpFarBelowPercent) return;
      choosing = false;
      up = true;
    } else {
      choosing = false;
      up = up_size != 0 && up_size * 100 <= sub_size * kUpWithinPercent;
      mixed = MixedDeflatesSmaller(sub_rows, up && up_size < sub_size ? up_size : sub_size);
      if (mixed) up = false;
      none = !up && !mixed && NoneDeflatesSmaller(sub_rows, sub_size);
    }
    sampling = sampling && up;  // only a picture taking Up is judged
    if (up) UpFromTheTop(band_top - kTrialRows);
    if (none) NoneFromTheTop();
  }

  // A Sub-filtered row `row` (its type's byte first) as its pixels' bytes, in `pixels`, which
  // may be row + 1.
  void UndoSub(const std::uint8_t* row, std::uint8_t* pixels) const {
    const std::uint8_t* d = row + 1;
    for (std::size_t i = 0; i < row_bytes; ++i) {
      pixels[i] = static_cast<std::uint8_t>(d[i] + (i >= channels ? pixels[i - channels] : 0));
    }
  }

  // Whether the band tried, its rows Sub-filtered at `sub_rows`, deflates as it is at
  // kFastNoneLevel to at most kNoneWithinPercent of `sub_size`, Sub's bytes.
  bool NoneDeflatesSmaller(const std::uint8_t* sub_rows, std::size_t sub_size) {
    const std::size_t stride = row_bytes + 1;
    std::uint8_t* band = buffers.other_band.Reserve(stride * kTrialRows);
    for (int r = 0; r < kTrialRows; ++r) {
      const std::size_t at = static_cast<std::size_t>(r) * stride;
      band[at] = 0;
      UndoSub(sub_rows + at, band + at + 1);
    }
    libdeflate_compressor* compressor = Compressor(kFastNoneLevel);
    if (!compressor) return false;
    const std::size_t size =
        libdeflate_zlib_compress(compressor, band, stride * kTrialRows, trial_out, trial_room);
    return size != 0 && size * 100 <= sub_size * kNoneWithinPercent;
  }

  // None taken: the rows so far, Sub-filtered, as they are.
  void NoneFromTheTop() {
    const std::size_t stride = row_bytes + 1;
    for (int y = 0; y < band_top; ++y) {
      std::uint8_t* row_at = rows + static_cast<std::size_t>(y) * stride;
      UndoSub(row_at, row_at + 1);
      row_at[0] = 0;
    }
  }

  // Up taken: the rows so far, Sub-filtered while the trial waited, take it as well, but for
  // the first row and the row at a cut. The band tried is in up_band; the rows above it are
  // brought back from their Sub bytes, from the band up.
  void UpFromTheTop(int band) {
    const std::size_t stride = row_bytes + 1;
    std::uint8_t* top = rows + static_cast<std::size_t>(band) * stride;
    std::memcpy(top, up_band, stride * kTrialRows);  // its first row Sub where a row must be
    if (band < 2) return;
    std::vector<std::uint8_t> here(row_bytes);
    std::vector<std::uint8_t> row_above(row_bytes);
    UndoSub(top - stride, here.data());
    for (int y = band - 1; y > 0; --y) {
      std::uint8_t* row_at = rows + static_cast<std::size_t>(y) * stride;
      UndoSub(row_at - stride, row_above.data());
      if (!(kept && y == cut)) UpFilter(here.data(), row_above.data(), row_bytes, row_at);
      here.swap(row_above);
    }
  }

  // Whether the band tried, its rows Sub-filtered at `sub_rows` and Up-filtered in up_band,
  // deflates clearly smaller than `smaller` bytes with each row taking the way of the smaller
  // sum of magnitudes (kMixedShare).
  bool MixedDeflatesSmaller(const std::uint8_t* sub_rows, std::size_t smaller) {
    const std::size_t stride = row_bytes + 1;
    std::uint8_t* band = buffers.other_band.Reserve(stride * kTrialRows);
    int up_rows = 0;
    for (int r = 0; r < kTrialRows; ++r) {
      const std::size_t at = static_cast<std::size_t>(r) * stride;
      const bool take_up =
          FilteredCost(up_band + at + 1, row_bytes) < FilteredCost(sub_rows + at + 1, row_bytes);
      std::memcpy(band + at, (take_up ? up_band : sub_rows) + at, stride);
      up_rows += take_up ? 1 : 0;
    }
    const int share = kTrialRows / kMixedShare;
    if (up_rows < share || kTrialRows - up_rows < share) return false;
    libdeflate_compressor* compressor = Compressor(settings.truecolour_level);
    if (!compressor) return false;
    const std::size_t size =
        libdeflate_zlib_compress(compressor, band, stride * kTrialRows, trial_out, trial_room);
    if (size != 0 && size * 100 <= smaller * kMixedWithinPercent) {
      up_row.resize(stride);
      return true;
    }
    return false;
  }

  // Deflates the whole filtered truecolour image of `size` bytes with ISA-L when the sample
  // bands tell that its data is small enough (kQuickWithinPercent); false when it is left to
  // libdeflate.
  bool DeflateQuick(std::size_t size, int level) {
#if defined(TAVREL_WITH_ISAL)
    libdeflate_compressor* compressor = Compressor(level);
    if (!compressor) return false;
    // Deflated data is at most a little larger than its input (stored blocks).
    const std::size_t room = size + size / 16 + 4096;
    std::uint8_t* out = buffers.deflated.Reserve(room);
    const std::size_t stride = row_bytes + 1;
    const std::size_t judged = DefaultEstimate(out, room);
    if (judged == 0) return false;
    std::array<std::size_t, kSampleBands> quick{};
    std::size_t quick_sum = 0;
    for (int b = 0; b < kSampleBands; ++b) {
      quick[b] = QuickDeflate(SampleBandRows(b), stride * kSampleRows, out, room);
      if (quick[b] == 0) return false;
      quick_sum += quick[b];
    }
    const std::size_t within = judged * kQuickWithinPercent;
    if (quick_sum * 100 <= within) {
      const std::size_t deflated = QuickDeflate(rows, size, out, room);
      if (deflated == 0) return false;
      ImageData(out, deflated);
      return true;
    }
    // Too large whole: ISA-L takes the picture's first parts (each a band's share of the rows,
    // the last of them in part) while the data stays within kQuickWithinPercent, libdeflate the
    // rest; when that is less than half a part, libdeflate takes all.
    std::array<std::size_t, kSampleBands> lead{};
    std::size_t estimate = SampleBandsDeflated(level, false, out, room, &lead);
    if (estimate == 0 || estimate * 100 >= within) return false;
    // Whole parts while they fit, then the share of the next that does.
    double parts = 0;
    for (int b = 0; b < kSampleBands; ++b) {
      const std::size_t extra = quick[b] > lead[b] ? quick[b] - lead[b] : 0;
      if ((estimate + extra) * 100 > within) {
        parts += static_cast<double>(within - estimate * 100) / static_cast<double>(extra * 100);
        break;
      }
      parts += 1;
      estimate += extra;
    }
    const auto head_rows = std::min(static_cast<std::size_t>(parts * height / kSampleBands),
                                    static_cast<std::size_t>(height - 1));
    if (head_rows < static_cast<std::size_t>(height / (2 * kSampleBands))) return false;
    const std::size_t head = stride * head_rows;
    out[0] = 0x78;  // deflate with a 32 KB window, the fastest level
    out[1] = 0x01;
    const std::size_t first = QuickDeflate(rows, head, out + 2, room - 2, true);
    if (first == 0) return false;
    const std::size_t at = 2 + first;
    const std::size_t second =
        libdeflate_deflate_compress(compressor, rows + head, size - head, out + at, room - at - 4);
    if (second == 0) return false;
    const std::uint32_t adler = libdeflate_adler32(1, rows, size);
    PutBigEndian(out + at + second, adler);
    ImageData(out, at + second + 4);
    return true;
#else
    (void)size;
    (void)level;
    return false;
#endif
  }

  // kSmall: the sample bands' rows, held as they are in `rows`, filtered as the default mode
  // filters them into `sample`.
  void SampleRawRows() {
    const std::size_t stride = row_bytes + 1;
    sample = buffers.sample.Reserve(stride * kSampleBands * kSampleRows);
    for (int b = 0; b < kSampleBands; ++b) {
      for (int r = 0; r < kSampleRows; ++r) {
        const auto y = static_cast<std::size_t>(SampleTop(b) + r);
        const std::uint8_t* row = rows + y * stride + 1;
        FilterRow(row, row - stride, row_bytes, channels, FilterChoice::kAll,
                  sample + static_cast<std::size_t>(b * kSampleRows + r) * stride);
      }
    }
  }

  // kSmall: whether the sample bands, filtered in `rows` as the mode filters them, deflate at
  // `level` to more than kSmallWithinPercent of what they do as `sample` at kSampleLevel.
  // The bands' bytes are kept for DefaultMayBeSmaller.
  bool SampleAboveSmallWithin(int level) {
    std::vector<std::uint8_t> out((row_bytes + 1) * kSampleRows * 2 + 1024);
    const std::size_t judged = DefaultEstimate(out.data(), out.size());
    const std::size_t mine = SampleBandsDeflated(level, false, out.data(), out.size());
    judged_level = level;
    judged_bands = mine;
    return judged != 0 && mine * 100 > judged * kSmallWithinPercent;
  }

  // kSmall: whether the picture has rows enough for sample bands (SampleRawRows) to tell
  // whether the default's way may be smaller; shorter pictures simply try it.
  bool SmallSampled() const { return raw_rows && height >= 4 * kSampleBands * kSampleRows; }

  // kSmall: the bytes of a truecolour file before its image data (the default's): the
  // signature, the header and the text entry.
  std::size_t TruecolourHead() const {
    return sizeof kPngSignature + (12 + 13) + (12 + 9 + software.size());
  }

  // kSmall: whether the default's way may make a smaller file than the mode's, `mine` bytes
  // but its end, made as `way` says (kDefaultWithinPercent).
  bool DefaultMayBeSmaller(std::size_t mine, const SmallWay& way) {
    // The default's image data is at least a chunk, a zlib stream's header and Adler-32, and
    // two bits for each run of its rows' bytes.
    const std::uint64_t rows_bytes = (row_bytes + 1) * static_cast<std::uint64_t>(height);
    if (mine <= TruecolourHead() + 12 + 6 + rows_bytes / (4 * kLongestRun)) return false;
    if (way.thorough || !SmallSampled()) return true;
    std::vector<std::uint8_t> out((row_bytes + 1) * kSampleRows * 2 + 1024);
    const std::uint64_t estimate = DefaultEstimate(out.data(), out.size(), true);
    const std::uint64_t bands = way.image == rows && way.level == judged_level
                                    ? judged_bands
                                    : SampleBandsDeflated(way.level, false, out.data(), out.size(),
                                                          nullptr, way.image, way.stride);
    if (estimate == 0 || bands == 0) return true;
    // A palette's chunks, which the default's file does without, count at the bands' share.
    const std::uint64_t palette = way.head - TruecolourHead();
    const std::uint64_t sampled = kSampleBands * kSampleRows;
    const auto rows = static_cast<std::uint64_t>(height);
    return (bands * rows + palette * sampled) * 100 > estimate * rows * kDefaultWithinPercent;
  }

  // kSmall: the default's way of the truecolour rows held in `rows` (filtered, with
  // `filtered`, in the mode's way, which is undone first), as a file but its end in `theirs`.
  // False, `theirs` left empty, once its image data is no smaller than `limit` bytes.
  bool DefaultFile(bool filtered, std::size_t limit, std::vector<std::uint8_t>& theirs) {
    const std::size_t stride = row_bytes + 1;
    if (filtered) {
      zero_row.assign(row_bytes, 0);
      for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        std::uint8_t* row = rows + y * stride;
        UnfilterRow(row, y > 0 ? row + 1 - stride : zero_row.data(), row_bytes, channels, row + 1);
      }
    }
    DefaultStream stream(width, height, channels);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      stream.Add(rows + y * stride + 1);
      if (stream.size() >= limit) return false;
    }
    stream.Finish();
    held = &theirs;
    Head(nullptr);
    ImageData(stream.data(), stream.size());
    held = nullptr;
    return true;
  }

  // kSmall: writes the mode's file, `mine` but its end, made as `way` says, or the default's
  // way where that is smaller.
  void WriteSmaller(std::vector<std::uint8_t>& mine, const SmallWay& way) {
    if (!ok) return;
    if (DefaultMayBeSmaller(mine.size(), way)) {
      std::vector<std::uint8_t> theirs;
      if (DefaultFile(way.truecolour, mine.size(), theirs) && theirs.size() < mine.size()) {
        mine.swap(theirs);
      }
    }
    WriteAll(mine.data(), mine.size());
  }

  // kSmall's way for a small truecolour picture held as it is in `rows` (kThoroughPixels).
  void DeflateThorough(std::size_t size) {
    libdeflate_compressor* compressor = Compressor(kThoroughLevel);
    if (!compressor) {
      Fail(ENOMEM);
      return;
    }
    const std::size_t stride = row_bytes + 1;
    const std::vector<std::uint8_t> raw(rows, rows + size);
    const std::size_t room = libdeflate_zlib_compress_bound(compressor, size);
    std::vector<std::uint8_t> out(room);
    std::vector<std::uint8_t> smallest;
    std::size_t smallest_size = 0;
    const auto deflate_rows = [&] {
      const std::size_t deflated =
          libdeflate_zlib_compress(compressor, rows, size, out.data(), room);
      if (deflated == 0) throw std::runtime_error("libdeflate failed");
      if (smallest.empty() || deflated < smallest_size) {
        smallest.swap(out);
        out.resize(room);
        smallest_size = deflated;
      }
    };
    FilterInPlace(rows, row_bytes, stride, channels, kTruecolourTrialEvery);
    deflate_rows();
    zero_row.assign(row_bytes, 0);
    for (const FilterChoice way : {FilterChoice::kNone, FilterChoice::kAverage}) {
      for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        const std::uint8_t* row = raw.data() + y * stride + 1;
        FilterRow(row, y > 0 ? row - stride : zero_row.data(), row_bytes, channels, way,
                  rows + y * stride);
      }
      deflate_rows();
    }
    ImageData(smallest.data(), smallest_size);
  }

  // Deflates the filtered image; `keep`: its data is also copied to `kept`; `or_thorough`: when
  // that leaves under kRepeatTinyPercent of its bytes, kThoroughLevel is tried too, the smaller
  // written.
  void Deflate(const std::uint8_t* data, std::size_t size, int level, bool keep = false,
               bool or_thorough = false) {
    libdeflate_compressor* compressor = Compressor(level);
    if (!compressor) {
      Fail(ENOMEM);
      return;
    }
    const std::size_t room = libdeflate_zlib_compress_bound(compressor, size);
    std::uint8_t* out = buffers.deflated.Reserve(room);
    std::size_t deflated = libdeflate_zlib_compress(compressor, data, size, out, room);
    if (deflated == 0) Fail(0);
    libdeflate_compressor* thorough = or_thorough ? Compressor(kThoroughLevel) : nullptr;
    if (thorough && deflated * 100 < size * kRepeatTinyPercent) {
      std::vector<std::uint8_t> other(deflated);  // only a smaller stream fits
      const std::size_t smaller =
          libdeflate_zlib_compress(thorough, data, size, other.data(), other.size());
      if (smaller != 0) {
        std::memcpy(out, other.data(), smaller);
        deflated = smaller;
      }
    }
    ImageData(out, deflated);
    if (keep && kept && ok) kept->stream.assign(out, out + deflated);
  }

  // Deflates the filtered truecolour image at `level` into `kept` in two pieces, the first
  // `head` bytes and the rest, and writes it.
  void DeflateInTwo(const std::uint8_t* data, std::size_t size, std::size_t head, int level) {
    libdeflate_compressor* compressor = Compressor(level);
    if (!compressor) {
      Fail(ENOMEM);
      return;
    }
    std::vector<std::uint8_t>& stream = kept->stream;
    const std::uint32_t head_adler = StartTwoPieceStream(level, data, head, stream);
    const std::size_t tail_at = stream.size();
    const std::size_t tail = size - head;
    const std::size_t room = libdeflate_deflate_compress_bound(compressor, tail);
    stream.resize(tail_at + room + 4);
    const std::size_t deflated =
        libdeflate_deflate_compress(compressor, data + head, tail, stream.data() + tail_at, room);
    if (deflated == 0) {
      stream.clear();
      Fail(0);
      return;
    }
    stream.resize(tail_at + deflated);
    const std::uint32_t tail_adler = libdeflate_adler32(1, data + head, tail);
    EndTwoPieceStream(head_adler, tail_adler, tail, stream);
    kept->cut = cut;
    kept->tail_at = tail_at;
    kept->tail_adler = tail_adler;
    kept->tail_bytes = tail;
    ImageData(stream.data(), stream.size());
    if (!ok) *kept = {};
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

  // A streamed row's bytes: as they are, or made of pixels in `row`.
  const std::uint8_t* BytesOf(const std::uint8_t* bytes) { return bytes; }
  const std::uint8_t* BytesOf(const Pixel* pixels) {
    PixelRowToBytes(pixels, width, channels == 4, row.data());
    return row.data();
  }

  // kSmall: a streamed row's bytes to the default's way, its data written in whole chunks.
  void AddDefaultRow(const std::uint8_t* bytes) {
    default_stream->Add(bytes);
    const std::size_t ready = default_stream->size() / kChunkData * kChunkData;
    if (ready == 0) return;
    ImageData(default_stream->data(), ready);
    default_stream->Drop(ready);
  }

  // The next `count` rows: `put_whole(row, filtered, indices)` puts a row of a whole image in
  // its place, Sub-filtered, and its palette indices while the picture may take a palette
  // (false once it cannot); `put_streamed(row, pixels)` puts a streamed image's row as pixels
  // in its piece, or in kSmall the row goes to the default's way.
  template <typename Row, typename PutWhole, typename PutStreamed>
  void AddRows(const Row* const* rows, int count, PutWhole&& put_whole,
               PutStreamed&& put_streamed) {
    if (!ok) return;
    count = std::min(count, height - rows_written);
    const std::size_t indices_row = static_cast<std::size_t>(width) + 1;
    for (int i = 0; i < count; ++i, ++rows_written) {
      const auto y = static_cast<std::size_t>(rows_written);
      if (whole) {
        // Colours are counted while the row is at hand; the count stops at the 257th.
        palette_possible = put_whole(rows[i], this->rows + y * (row_bytes + 1),
                                     palette_possible ? indices + y * indices_row + 1 : nullptr);
        if (choosing && rows_written + 1 - band_top == kTrialRows) TryBand();
      } else if (default_stream) {
        Stream([&] { AddDefaultRow(BytesOf(rows[i])); });
        if (!ok) return;
      } else {
        // The job that deflates the row's piece makes it a PNG row.
        Stream([&] { put_streamed(rows[i], stream->Extend(piece_row) + lead); });
        if (!ok) return;
      }
    }
  }
};

DeflatePngWriter::DeflatePngWriter(const std::string& file_name, PngCreate create, int width,
                                   int height, const char* software_text, bool alpha,
                                   PngCompression mode, std::uint64_t whole_image_bytes,
                                   std::size_t least_colors, TruecolourFilter filter)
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
  s.up = mode == PngCompression::kFast && filter == TruecolourFilter::kUp;
  s.choosing = mode == PngCompression::kFast && filter == TruecolourFilter::kTrial;
  s.raw_rows = mode == PngCompression::kSmall;
  s.whole = (s.row_bytes + 1) * static_cast<std::uint64_t>(height) <= whole_image_bytes;
  s.palette_possible = least_colors <= Palette::kMaxColors;
#if defined(TAVREL_WITH_ISAL)
  s.sampling = (s.up || s.choosing) && s.whole &&
               (s.row_bytes + 1) * static_cast<std::size_t>(height) >= kQuickBytes &&
               height >= 4 * kSampleBands * kSampleRows;
#endif
  try {
    if (s.whole) {
      // The header waits for the rows: they tell whether the image takes a palette.
      s.rows = s.buffers.rows.Reserve((s.row_bytes + 1) * static_cast<std::size_t>(height));
      s.indices = s.buffers.indices.Reserve((static_cast<std::size_t>(width) + 1) *
                                            static_cast<std::size_t>(height));
      s.row.resize(s.row_bytes);
      s.above.resize(s.row_bytes);
      if (s.sampling) {
        s.sample = s.buffers.sample.Reserve((s.row_bytes + 1) * kSampleBands * kSampleRows);
      }
      if (s.choosing) {
        const std::size_t band_bytes = (s.row_bytes + 1) * kTrialRows;
        s.up_band = s.buffers.up_band.Reserve(band_bytes);
        // Deflated data is at most a little larger than its input: room enough, whatever the
        // level (libdeflate_zlib_compress_bound's margin is far below a band's bytes).
        s.trial_room = band_bytes * 2 + 1024;
        s.trial_out = s.buffers.trial_out.Reserve(s.trial_room);
      }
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
          s.settings.zlib_level, CurrentJobShare(),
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
      [&](const std::uint8_t* row, std::uint8_t* filtered, std::uint8_t* indices) {
        s.FilterWholeRow(row, filtered);
        return indices && s.palette.Map(row, width, channels, indices);
      },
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
  const std::size_t channels = s.channels;
  s.AddRows(
      rows, count,
      [&](const Pixel* row, std::uint8_t* filtered, std::uint8_t* indices) {
        // Through the row's bytes: the filter of bytes goes many at a time.
        PixelRowToBytes(row, s.width, channels == 4, s.row.data());
        s.FilterWholeRow(s.row.data(), filtered);
        return indices && s.palette.MapPixels(row, width, channels == 4, indices);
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
      const auto height = static_cast<std::size_t>(s.height);
      const auto width = static_cast<std::size_t>(s.width);
      const bool small = s.mode == PngCompression::kSmall;
      std::vector<std::uint8_t> mine;  // kSmall: the file but its end, held (WriteSmaller)
      if (small) s.held = &mine;
      SmallWay way;
      if (s.palette_possible) {
        const std::array<std::uint8_t, Palette::kMaxColors> renumber = s.palette.Sort();
        for (std::size_t y = 0; y < height; ++y) {
          std::uint8_t* row = s.indices + y * (width + 1) + 1;
          for (std::size_t x = 0; x < width; ++x) row[x] = renumber[row[x]];
        }
        if (s.SmallSampled()) s.SampleRawRows();
        s.Head(&s.palette);
        way = {s.indices, width + 1, s.settings.palette_level, mine.size()};
        s.FilterInPlace(s.indices, width, width + 1, 1, s.settings.trial_every);
        s.Deflate(s.indices, (width + 1) * height, s.settings.palette_level);
      } else {
        s.Head(nullptr);
        const std::size_t size = (s.row_bytes + 1) * height;
        const bool thorough = s.raw_rows && width * height <= kThoroughPixels;
        const bool repeating = s.raw_rows && s.repeated_rows * kRepeatShare >= s.height;
        const bool sampled = s.SmallSampled() && !thorough;
        const bool judged = sampled && !repeating && size <= kJudgedBytes;
        if (sampled) s.SampleRawRows();
        if (s.raw_rows && !thorough) {
          s.FilterInPlace(s.rows, s.row_bytes, s.row_bytes + 1, s.channels, kTruecolourTrialEvery);
        }
        const int level =
            s.up     ? kFastUpLevel
            : s.none ? kFastNoneLevel
            : repeating || (judged && s.SampleAboveSmallWithin(s.settings.truecolour_level))
                ? kRepeatLevel
                : s.settings.truecolour_level;
        way = {s.rows, s.row_bytes + 1, level, mine.size(), true, thorough};
        if (thorough) {
          s.DeflateThorough(size);
        } else if (s.mode == PngCompression::kFast && s.kept && s.cut > 0 && s.cut < s.height) {
          s.DeflateInTwo(s.rows, size, (s.row_bytes + 1) * static_cast<std::size_t>(s.cut), level);
        } else if (level == kRepeatLevel) {
          s.Deflate(s.rows, size, level, false, repeating);
        } else if (!s.sampling || !s.up || s.kept || !s.DeflateQuick(size, level)) {
          s.Deflate(s.rows, size, level, s.mode == PngCompression::kFast);
        }
      }
      s.held = nullptr;
      if (small) s.WriteSmaller(mine, way);
    } catch (const std::bad_alloc&) {
      s.Fail(ENOMEM);
    } catch (const std::runtime_error&) {
      s.Fail(0);
    }
    s.held = nullptr;  // a vector of the block above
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

void DeflatePngWriter::KeepImageData(KeptImageData* out, int cut) {
  state_->kept = out;
  state_->cut = cut;
  if (out) *out = {};
}

PngEncoder::PngEncoder(const std::string& file_name, PngCreate create, int width, int height,
                       const char* software_text, bool alpha, PngCompression mode, bool streamed,
                       std::size_t least_colors, TruecolourFilter filter) {
  if (mode == PngCompression::kDefault) {
    libpng_ =
        std::make_unique<PngRowWriter>(file_name, create, width, height, software_text, alpha);
  } else {
    deflate_ = std::make_unique<DeflatePngWriter>(
        file_name, create, width, height, software_text, alpha, mode,
        streamed ? 0 : DeflatePngWriter::kWholeImageBytes, least_colors, filter);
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

void PngEncoder::KeepImageData(KeptImageData* out, int cut) {
  if (deflate_) {
    deflate_->KeepImageData(out, cut);
  } else if (out) {
    *out = {};
  }
}

PngWriteResult PngEncoder::Finish() { return libpng_ ? libpng_->Finish() : deflate_->Finish(); }

}  // namespace tavrel
