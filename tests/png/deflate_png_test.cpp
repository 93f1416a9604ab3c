#include "png/deflate_png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <QImage>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "png/default_stream.h"
#include "png/png_binding.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The chunk types of a PNG file in order, or why the file is not a sound PNG: its signature,
// each chunk's length and CRC-32 (checked with zlib's, not the writer's).
struct Chunks {
  std::vector<std::string> types;
  std::string text;  // the tEXt chunk's data
  std::string idat;  // the image data, joined
  std::string plte;  // the palette's data
  std::string fault;
};

Chunks ReadChunks(const std::string& bytes) {
  Chunks chunks;
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (bytes.compare(0, 8, kSignature, 8) != 0) {
    chunks.fault = "no signature";
    return chunks;
  }
  std::size_t at = 8;
  const auto u32 = [&](std::size_t i) {
    return std::uint32_t(std::uint8_t(bytes[i])) << 24 |
           std::uint32_t(std::uint8_t(bytes[i + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[i + 2])) << 8 | std::uint8_t(bytes[i + 3]);
  };
  while (at + 12 <= bytes.size()) {
    const std::uint32_t length = u32(at);
    if (at + 12 + length > bytes.size()) break;
    const std::string type = bytes.substr(at + 4, 4);
    const auto* start = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
    if (crc32(0, start, 4 + length) != u32(at + 8 + length)) {
      chunks.fault = "bad CRC in " + type;
      return chunks;
    }
    if (type == "tEXt") chunks.text = bytes.substr(at + 8, length);
    if (type == "IDAT") chunks.idat += bytes.substr(at + 8, length);
    if (type == "PLTE") chunks.plte = bytes.substr(at + 8, length);
    if (chunks.types.empty() || chunks.types.back() != type) chunks.types.push_back(type);
    at += 12 + length;
  }
  if (at != bytes.size()) chunks.fault = "the file does not end with a whole chunk";
  return chunks;
}

// The pixels of an image: red, green, blue, alpha each.
using Rgba = std::vector<std::uint8_t>;

Rgba DecodeWithLibpng(const std::string& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  Rgba pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

Rgba DecodeWithQt(const std::string& path) {
  const QImage image =
      QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGBA8888);
  Rgba pixels;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    pixels.insert(pixels.end(), row, row + image.width() * 4);
  }
  return pixels;
}

// An image with smooth runs, edges, noise and, with alpha, every kind of alpha.
Rgba MakeImage(int width, int height, bool alpha) {
  Rgba pixels;
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245 + 12345;
      const bool edge = (x / 7 + y / 5) % 3 == 0;
      pixels.push_back(std::uint8_t(x * 3 + y));
      pixels.push_back(edge ? 255 : std::uint8_t(noise >> 24));
      pixels.push_back(std::uint8_t(y * 5));
      pixels.push_back(alpha ? std::uint8_t((x * y) % 3 == 0 ? 0 : noise >> 16) : 255);
    }
  }
  return pixels;
}

class DeflatePngTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadPngLibrary(kPngLibraryName)); }
  void TearDown() override { FreePngLibrary(); }
  TempDir dir_;
};

TEST_F(DeflatePngTest, EveryModeWritesThePixelsLibpngAndQtReadBack) {
  struct Case {
    int width;
    int height;
    bool alpha;
    PngCompression mode;
    bool streamed;
    bool pixels = false;  // given as the platform's pixels, not as bytes
  };
  const Case kCases[] = {
      {1, 1, false, PngCompression::kFast, false},
      {7, 5, true, PngCompression::kFast, false},
      {301, 203, false, PngCompression::kFast, false},
      {301, 203, true, PngCompression::kSmall, false},
      {1380, 1450, false, PngCompression::kSmall, false},
      {299, 211, false, PngCompression::kFast, true},
      {299, 211, true, PngCompression::kSmall, true},
      {3, 2, false, PngCompression::kDefault, false},
      {129, 65, true, PngCompression::kDefault, false},
      {1, 1, false, PngCompression::kFast, false, true},
      {7, 5, true, PngCompression::kFast, false, true},
      {301, 203, false, PngCompression::kFast, false, true},
      {301, 203, true, PngCompression::kSmall, false, true},
      // Streamed in more than one piece of the deflate, each made of the pixels in place.
      {1, 400000, false, PngCompression::kFast, true, true},
      {700, 520, false, PngCompression::kFast, true, true},
      {600, 500, true, PngCompression::kSmall, true, true},
      {129, 65, true, PngCompression::kDefault, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << "x" << c.height << (c.alpha ? " RGBA" : " RGB") << " mode "
                 << int(c.mode) << (c.streamed ? " streamed" : "") << (c.pixels ? " pixels" : ""));
    const Rgba want = MakeImage(c.width, c.height, c.alpha);
    const std::size_t channels = c.alpha ? 4 : 3;
    std::vector<std::uint8_t> rows;
    std::vector<Pixel> pixels;  // alpha << 24 | red << 16 | green << 8 | blue
    for (std::size_t p = 0; p < want.size(); p += 4) {
      rows.insert(rows.end(), &want[p], &want[p] + channels);
      // Without alpha, the pixel's alpha byte is not the picture's: any value is left out.
      const Pixel alpha = c.alpha ? want[p + 3] : p % 3;
      pixels.push_back(alpha << 24 | Pixel{want[p]} << 16 | Pixel{want[p + 1]} << 8 | want[p + 2]);
    }
    const std::string path = dir_.File("image.png");
    std::remove(path.c_str());
    PngWriteResult result;
    const auto write = [&](auto& writer) {
      // In bands of up to 17 rows, as the banded painter hands them over.
      for (int first = 0; first < c.height; first += 17) {
        std::vector<const std::uint8_t*> band;
        std::vector<const Pixel*> pixel_band;
        for (int y = first; y < std::min(c.height, first + 17); ++y) {
          band.push_back(rows.data() + std::size_t(y) * c.width * channels);
          pixel_band.push_back(pixels.data() + std::size_t(y) * c.width);
        }
        if (!c.pixels) {
          writer.WriteRows(band.data(), static_cast<int>(band.size()));
        } else if constexpr (std::is_same_v<std::decay_t<decltype(writer)>, PngEncoder>) {
          writer.WritePixelRows(pixel_band.data(), static_cast<int>(band.size()), c.width, c.alpha);
        } else {
          writer.WritePixelRows(pixel_band.data(), static_cast<int>(band.size()));
        }
      }
      result = writer.Finish();
    };
    if (c.streamed) {
      DeflatePngWriter writer(path, PngCreate::kNew, c.width, c.height, "tavrel test", c.alpha,
                              c.mode, /*whole_image_bytes=*/1000);
      write(writer);
    } else {
      PngEncoder writer(path, PngCreate::kNew, c.width, c.height, "tavrel test", c.alpha, c.mode);
      write(writer);
    }
    ASSERT_TRUE(result.written);
    const Chunks chunks = ReadChunks(ReadFileBytes(path));
    EXPECT_EQ(chunks.fault, "");
    // An image of at most 256 pixels has at most 256 colours: ours writes it with a palette.
    const bool palette =
        c.mode != PngCompression::kDefault && !c.streamed && c.width * c.height <= 256;
    std::vector<std::string> types = {"IHDR", "tEXt", "IDAT", "IEND"};
    if (palette) types.insert(types.begin() + 1, "PLTE");
    if (palette && c.alpha) types.insert(types.begin() + 2, "tRNS");  // its alpha values
    EXPECT_EQ(chunks.types, types);
    EXPECT_EQ(chunks.text, std::string("Software") + '\0' + "tavrel test");
    int width = 0;
    int height = 0;
    EXPECT_TRUE(DecodeWithLibpng(path, width, height) == want);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_TRUE(DecodeWithQt(path) == want);
  }
}

TEST_F(DeflatePngTest, ADamagedFileIsCaughtAndAFailedWriteSaysWhy) {
  const Rgba pixels = MakeImage(40, 30, false);
  std::vector<std::uint8_t> rows;
  for (std::size_t p = 0; p < pixels.size(); p += 4)
    rows.insert(rows.end(), &pixels[p], &pixels[p] + 3);
  const std::string path = dir_.File("image.png");
  DeflatePngWriter writer(path, PngCreate::kNew, 40, 30, "t", false, PngCompression::kFast);
  for (int y = 0; y < 30; ++y) {
    const std::uint8_t* row = rows.data() + std::size_t(y) * 120;
    writer.WriteRows(&row, 1);
  }
  ASSERT_TRUE(writer.Finish().written);
  std::string bytes = ReadFileBytes(path);
  bytes[bytes.size() - 20] ^= 0x40;  // a bit of the image data
  WriteFileBytes(path, bytes);
  EXPECT_EQ(ReadChunks(bytes).fault, "bad CRC in IDAT");
  int width = 0;
  int height = 0;
  EXPECT_TRUE(DecodeWithLibpng(path, width, height).empty());

  // An existing name is not written over (a staged output's file), and says so.
  DeflatePngWriter again(path, PngCreate::kNew, 40, 30, "t", false, PngCompression::kFast);
  const PngWriteResult refused = again.Finish();
  EXPECT_FALSE(refused.written);
  EXPECT_EQ(refused.error, EEXIST);
  // An image given fewer rows than its height is not whole.
  DeflatePngWriter short_image(dir_.File("short.png"), PngCreate::kNew, 40, 30, "t", false,
                               PngCompression::kSmall);
  EXPECT_FALSE(short_image.Finish().written);
}

// Writes `pixels` (RGBA each) in `mode` as RGB or RGBA rows, all at once.
PngWriteResult WriteImage(const std::string& path, const Rgba& pixels, int width, int height,
                          bool alpha, PngCompression mode) {
  const std::size_t channels = alpha ? 4 : 3;
  std::vector<std::uint8_t> bytes;
  for (std::size_t p = 0; p < pixels.size(); p += 4)
    bytes.insert(bytes.end(), &pixels[p], &pixels[p] + channels);
  std::vector<const std::uint8_t*> rows;
  for (int y = 0; y < height; ++y) rows.push_back(bytes.data() + std::size_t(y) * width * channels);
  std::remove(path.c_str());
  PngEncoder encoder(path, PngCreate::kNew, width, height, "tavrel test", alpha, mode);
  encoder.WriteRows(rows.data(), height);
  return encoder.Finish();
}

// Numbers below n, the same for the same seed: a linear congruential generator.
struct Lcg {
  std::uint32_t state;
  int operator()(int n) {
    state = state * 1103515245 + 12345;
    return static_cast<int>((state >> 16) % std::uint32_t(n));
  }
};

// The filter type of each row of the single-IDAT PNG at `path`, read from its data inflated by
// zlib.
std::vector<int> RowFilters(const std::string& path, std::size_t row_bytes, int height) {
  const Chunks chunks = ReadChunks(ReadFileBytes(path));
  std::vector<Bytef> raw(std::size_t(height) * (row_bytes + 1));
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(chunks.idat.data()),
                 chunks.idat.size()) != Z_OK ||
      raw_size != raw.size()) {
    return {};
  }
  std::vector<int> filters;
  for (int y = 0; y < height; ++y) filters.push_back(raw[std::size_t(y) * (row_bytes + 1)]);
  return filters;
}

// A class map's picture: `colors` colours (each channel differing) in blocks of uneven sizes,
// with a transparent corner when `alpha`.
Rgba ClassBlocks(int width, int height, int colors, bool alpha) {
  Rgba pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int k = (x / 13 + (y / 9) * 37) % colors;
      const bool clear = alpha && x < width / 4 && y < height / 3;
      pixels.insert(pixels.end(), {std::uint8_t(k * 37), std::uint8_t(255 - k), std::uint8_t(k / 3),
                                   std::uint8_t(clear ? 0 : 255)});
    }
  }
  return pixels;
}

// The image data handed over on request is the file's own IDAT data, once, and only where an
// animated PNG's frame of the same rows may take it: a whole truecolour image in the fast mode.
// Cut in two below a frame's label, the file still decodes to its pixels, the second piece is
// where the data handed over says, with the Adler-32 of its rows, and inflates alone (raw) to the
// file's own rows from the cut down, the first of which does not refer to the row above it (None
// or Sub).
TEST_F(DeflatePngTest, HandedImageDataIsTheFilesImageDataOfAFastTruecolourImageAlone) {
  struct Case {
    const char* name;
    int width, height;
    bool alpha;
    PngCompression mode;
    bool streamed;
    bool kept;
    int cut = 0;
    int kept_cut = 0;
    bool walk_down = false;  // a picture smooth down the columns, which takes Up
  };
  const Case kCases[] = {
      {"fast truecolour", 301, 203, false, PngCompression::kFast, false, true},
      {"fast with alpha", 97, 45, true, PngCompression::kFast, false, true},
      {"fast palette (few pixels, few colours)", 12, 10, false, PngCompression::kFast, false,
       false},
      {"small", 301, 203, false, PngCompression::kSmall, false, false},
      {"fast streamed", 299, 211, false, PngCompression::kFast, true, false},
      {"default (libpng)", 129, 65, false, PngCompression::kDefault, false, false},
      {"fast truecolour cut", 301, 203, false, PngCompression::kFast, false, true, 37, 37},
      {"fast with alpha cut below the first row", 97, 45, true, PngCompression::kFast, false, true,
       1, 1},
      {"fast cut below the last row: not cut", 97, 45, false, PngCompression::kFast, false, true,
       45, 0},
      {"palette: neither kept nor cut", 12, 10, false, PngCompression::kFast, false, false, 3, 0},
      {"small: neither kept nor cut", 301, 203, false, PngCompression::kSmall, false, false, 20, 0},
      {"fast walk down", 301, 203, false, PngCompression::kFast, false, true, 0, 0, true},
      {"fast walk down with alpha, cut", 97, 45, true, PngCompression::kFast, false, true, 20, 20,
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rgba pixels = MakeImage(c.width, c.height, c.alpha);
    if (c.walk_down) {
      // Each channel a walk down its column by steps of 0 or 1: the row above tells the most.
      Lcg random{5};
      for (std::size_t i = std::size_t(c.width) * 4; i < pixels.size(); ++i) {
        if (i % 4 != 3) pixels[i] = std::uint8_t(pixels[i - std::size_t(c.width) * 4] + random(2));
      }
    }
    const std::size_t channels = c.alpha ? 4 : 3;
    std::vector<std::uint8_t> bytes;
    for (std::size_t p = 0; p < pixels.size(); p += 4)
      bytes.insert(bytes.end(), &pixels[p], &pixels[p] + channels);
    std::vector<const std::uint8_t*> rows;
    for (int y = 0; y < c.height; ++y) rows.push_back(bytes.data() + y * c.width * channels);
    const std::string path = dir_.File(std::string(c.name) + ".png");
    // What the encoder hands over, and how many times.
    struct {
      std::vector<std::uint8_t> stream;
      int cut = 0;
      StreamTail tail;
      int handed = 0;
    } kept;
    const ImageDataRequest request{
        c.cut, [&kept](std::vector<std::uint8_t> stream, int cut, const StreamTail& tail) {
          kept.stream = std::move(stream);
          kept.cut = cut;
          kept.tail = tail;
          ++kept.handed;
        }};
    PngWriteResult result;
    if (c.streamed) {
      DeflatePngWriter writer(path, PngCreate::kNew, c.width, c.height, "t", c.alpha, c.mode,
                              /*whole_image_bytes=*/1000);
      writer.KeepImageData(request);
      writer.WriteRows(rows.data(), c.height);
      result = writer.Finish();
    } else {
      PngEncoder writer(path, PngCreate::kNew, c.width, c.height, "t", c.alpha, c.mode);
      writer.KeepImageData(request);
      writer.WriteRows(rows.data(), c.height);
      result = writer.Finish();
    }
    ASSERT_TRUE(result.written);
    const Chunks chunks = ReadChunks(ReadFileBytes(path));
    ASSERT_EQ(chunks.fault, "");
    int width = 0, height = 0;
    EXPECT_TRUE(DecodeWithLibpng(path, width, height) == pixels);
    EXPECT_EQ(kept.cut, c.kept_cut);
    if (!c.kept) {
      EXPECT_EQ(kept.handed, 0);
      continue;
    }
    EXPECT_EQ(kept.handed, 1);
    EXPECT_EQ(std::string(kept.stream.begin(), kept.stream.end()), chunks.idat);
    const std::size_t row = c.width * channels + 1;
    std::vector<Bytef> all(row * std::size_t(c.height));
    uLongf all_size = all.size();
    ASSERT_EQ(uncompress(all.data(), &all_size, reinterpret_cast<const Bytef*>(chunks.idat.data()),
                         chunks.idat.size()),
              Z_OK);
    if (c.walk_down) {
      EXPECT_EQ(all[row * std::size_t(c.height - 1)], 2) << "the last row Up";
    }
    if (c.kept_cut == 0) continue;
    const std::vector<std::uint8_t> tail(all.begin() + std::ptrdiff_t(row) * c.kept_cut, all.end());
    EXPECT_TRUE(tail[0] == 0 || tail[0] == 1) << "the first row below the cut: " << int(tail[0]);
    EXPECT_EQ(kept.tail.bytes, tail.size());
    EXPECT_EQ(kept.tail.adler, adler32(1, tail.data(), uInt(tail.size())));
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    std::vector<std::uint8_t> inflated(tail.size() + 1);
    z.next_in = reinterpret_cast<Bytef*>(kept.stream.data() + kept.tail.at);
    z.avail_in = uInt(kept.stream.size() - kept.tail.at - 4);
    z.next_out = inflated.data();
    z.avail_out = uInt(inflated.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    // Trimmed by erasing: GCC 12 takes a shrinking resize for a growth under the sanitizers.
    inflated.erase(inflated.end() - z.avail_out, inflated.end());
    inflateEnd(&z);
    EXPECT_TRUE(inflated == tail);
  }
}

TEST_F(DeflatePngTest, APictureOfFewColoursTakesAPaletteAndDecodesToTheSamePixels) {
  const std::vector<std::string> kTruecolour = {"IHDR", "tEXt", "IDAT", "IEND"};
  const std::vector<std::string> kPalette = {"IHDR", "PLTE", "tEXt", "IDAT", "IEND"};
  const std::vector<std::string> kPaletteAlpha = {"IHDR", "PLTE", "tRNS", "tEXt", "IDAT", "IEND"};
  struct Case {
    const char* name;
    int colors;
    bool alpha_channel;
    bool transparent;
    PngCompression mode;
    std::vector<std::string> chunks;
  };
  const Case kCases[] = {
      {"six classes", 6, false, false, PngCompression::kFast, kPalette},
      {"six classes, small", 6, false, false, PngCompression::kSmall, kPalette},
      {"one colour", 1, false, false, PngCompression::kFast, kPalette},
      {"classes with transparent no-data", 6, true, true, PngCompression::kSmall, kPaletteAlpha},
      {"an alpha channel all opaque", 9, true, false, PngCompression::kFast, kPalette},
      {"256 colours", 256, false, false, PngCompression::kFast, kPalette},
      {"257 colours", 257, false, false, PngCompression::kFast, kTruecolour},
      {"257 colours with alpha",
       257,
       true,
       true,
       PngCompression::kSmall,
       {"IHDR", "tEXt", "IDAT", "IEND"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Blocks enough for every colour to appear.
    const int width = 37 * 13;
    const int height = 150;
    const Rgba want = ClassBlocks(width, height, c.colors, c.transparent);
    const std::string path = dir_.File("classes.png");
    ASSERT_TRUE(WriteImage(path, want, width, height, c.alpha_channel, c.mode).written);
    const Chunks chunks = ReadChunks(ReadFileBytes(path));
    EXPECT_EQ(chunks.fault, "");
    EXPECT_EQ(chunks.types, c.chunks);
    int w = 0;
    int h = 0;
    EXPECT_TRUE(DecodeWithLibpng(path, w, h) == want);
    EXPECT_TRUE(DecodeWithQt(path) == want);
  }
}

// Paeth's predictor in its plain form (PNG's filter type 4), one byte at a time.
int PlainPaeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

TEST(FilterRowTest, PaethPredictsAsTheSpecificationOnTiesAndExtremes) {
  // Rows of bytes near the ends and the middle of their range, where the predictor's distances
  // tie or pass 255, and rows of any bytes; each a pixel of one to four bytes.
  const std::uint8_t kEdges[] = {0, 1, 2, 126, 127, 128, 129, 253, 254, 255};
  Lcg next{2027};
  for (const bool edges : {true, false}) {
    for (std::size_t bpp = 1; bpp <= 4; ++bpp) {
      SCOPED_TRACE(std::string(edges ? "edges" : "any bytes") + ", bpp " + std::to_string(bpp));
      const std::size_t bytes = 4099;
      std::vector<std::uint8_t> prev(bytes), cur(bytes), out(bytes + 1);
      for (int round = 0; round < 40; ++round) {
        for (std::size_t i = 0; i < bytes; ++i) {
          prev[i] = edges ? kEdges[next(10)] : std::uint8_t(next(256));
          cur[i] = edges ? kEdges[next(10)] : std::uint8_t(next(256));
        }
        ASSERT_EQ(FilterRow(cur.data(), prev.data(), bytes, bpp, FilterChoice::kPaeth, out.data()),
                  RowFilter::kPaeth);
        int wrong = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
          const int a = i >= bpp ? cur[i - bpp] : 0;
          const int c = i >= bpp ? prev[i - bpp] : 0;
          if (out[i + 1] != std::uint8_t(cur[i] - PlainPaeth(a, prev[i], c))) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

TEST_F(DeflatePngTest, APaletteListsItsColoursSortedWhicheverRowsHoldThem) {
  // The colours are counted on one row in sixteen first: colours only in the rows between
  // must still be found, sorted into the palette and, past 256, leave the picture truecolour.
  struct Case {
    const char* name;
    int colors;    // in every row
    int lone_row;  // a row holding one more colour of its own, or -1
    bool palette;
  };
  const Case kCases[] = {
      {"every colour in every row", 40, -1, true},
      {"a colour only in a row between the counted ones", 40, 5, true},
      {"a colour only in the last row", 40, 99, true},
      {"a 257th colour only in a row between", 256, 21, false},
  };
  const int width = 300;
  const int height = 100;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Rgba want;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Colours in descending order of red along the row, so that the order they come in is
        // not the palette's.
        const int k = (x + y) % c.colors;
        if (y == c.lone_row && x == width / 2) {
          want.insert(want.end(), {128, 7, 200, 255});
        } else {
          want.insert(want.end(), {std::uint8_t(255 - k), std::uint8_t(k % 7 * 30), 9, 255});
        }
      }
    }
    const std::string path = dir_.File("sorted.png");
    ASSERT_TRUE(WriteImage(path, want, width, height, false, PngCompression::kFast).written);
    const Chunks chunks = ReadChunks(ReadFileBytes(path));
    EXPECT_EQ(chunks.fault, "");
    std::set<std::array<std::uint8_t, 3>> colours;
    for (std::size_t i = 0; i < want.size(); i += 4)
      colours.insert({want[i], want[i + 1], want[i + 2]});
    if (c.palette) {
      std::string sorted;
      for (const auto& rgb : colours) sorted.append(rgb.begin(), rgb.end());
      EXPECT_EQ(chunks.plte, sorted);
    } else {
      EXPECT_EQ(colours.size(), 257u);
      EXPECT_EQ(chunks.plte, "");
    }
    int w = 0;
    int h = 0;
    EXPECT_TRUE(DecodeWithLibpng(path, w, h) == want);
  }
}

TEST_F(DeflatePngTest, ATruecolourPictureTakesUpWhereTheRowAboveTellsMore) {
  // Pictures of thousands of colours, each channel a random walk: down the columns (Up leaves
  // only the steps) or along the rows (Sub does, as Paeth does from the pixel to the left where
  // the row above tells nothing), by steps of 0 or 1, or of 0 to 3, some below
  // 40 rows of white, of four colours or of a gradient. The band trial gives the rows of the
  // walk the filter the walk calls for, in either mode, and each file stays within its mode's
  // share of the default's bytes.
  const int width = 300;
  const int height = 100;
  Lcg random{7};
  enum class Top { kNone, kWhite, kFourColours, kGradient };
  const auto walk = [&](bool down, Top top, int steps) {
    Rgba pixels;
    std::vector<int> column(std::size_t(width) * 3);
    for (int& c : column) c = (random(2) + 1) * 60 + random(2) * 7;
    for (int y = 0; y < height; ++y) {
      int along[3] = {40, 90, 140};
      for (int x = 0; x < width; ++x) {
        const int four = random(4) * 60;
        for (int ch = 0; ch < 3; ++ch) {
          int& v = down ? column[std::size_t(x) * 3 + std::size_t(ch)] : along[ch];
          if (down ? y > 0 : x > 0) v += random(steps);
          const int tops[] = {v, 255, four + ch, ch == 0 ? x : ch == 1 ? y : 0};
          pixels.push_back(std::uint8_t(y >= 40 ? v : tops[static_cast<int>(top)]));
        }
        pixels.push_back(255);
      }
    }
    return pixels;
  };
  struct Case {
    const char* name;
    Rgba pixels;
    int walk_from;  // the first row below a row of the walk
    bool down;      // those rows Up, else Sub or Paeth
  };
  const Case kCases[] = {
      {"walk down", walk(true, Top::kNone, 2), 1, true},
      {"walk down below white", walk(true, Top::kWhite, 2), 41, true},
      {"walk down below four colours", walk(true, Top::kFourColours, 2), 41, true},
      {"walk down below a gradient", walk(true, Top::kGradient, 2), 41, true},
      {"walk along", walk(false, Top::kNone, 2), 1, false},
      {"walk along by up to 3", walk(false, Top::kNone, 4), 1, false},
  };
  for (const PngCompression mode : {PngCompression::kFast, PngCompression::kSmall}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (mode == PngCompression::kFast ? ", fast" : ", small"));
      const std::string path = dir_.File("trial.png");
      ASSERT_TRUE(WriteImage(path, c.pixels, width, height, false, mode).written);
      const std::vector<int> filters = RowFilters(path, std::size_t(width) * 3, height);
      ASSERT_EQ(filters.size(), std::size_t(height));
      for (int y = c.walk_from; y < height; ++y) {
        const int f = filters[std::size_t(y)];
        EXPECT_TRUE(c.down ? f == 2 : f == 1 || f == 4) << "row " << y << ": " << f;
      }
      int w = 0;
      int h = 0;
      EXPECT_TRUE(DecodeWithLibpng(path, w, h) == c.pixels);
      const std::string default_path = dir_.File("default.png");
      ASSERT_TRUE(WriteImage(default_path, c.pixels, width, height, false, PngCompression::kDefault)
                      .written);
      // Within the mode's sizes against the default's.
      const double ratio = double(ReadFileBytes(path).size()) / ReadFileBytes(default_path).size();
      EXPECT_LE(ratio, mode == PngCompression::kFast ? 1.25 : 1.0);
    }
  }
  {
    // A coarse picture brought up in blocks of 10 x 16 pixels (a model resampled by nearest
    // cell): next to nothing with Sub, far less with Up, which its rows take.
    SCOPED_TRACE("blocks");
    const int block_height = 208;
    Rgba pixels;
    std::vector<int> coarse(std::size_t(width / 10) * 3, 100);
    for (int y = 0; y < block_height; ++y) {
      if (y % 16 == 0) {
        for (int& c : coarse) c = (c + random(40)) % 256;
      }
      for (int x = 0; x < width; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          pixels.push_back(std::uint8_t(coarse[std::size_t(x / 10) * 3 + std::size_t(ch)]));
        }
        pixels.push_back(255);
      }
    }
    const std::string path = dir_.File("blocks.png");
    ASSERT_TRUE(
        WriteImage(path, pixels, width, block_height, false, PngCompression::kFast).written);
    const std::vector<int> filters = RowFilters(path, std::size_t(width) * 3, block_height);
    ASSERT_EQ(filters.size(), std::size_t(block_height));
    EXPECT_EQ(std::count(filters.begin() + 1, filters.end(), 2), block_height - 1);
    int w = 0;
    int h = 0;
    EXPECT_TRUE(DecodeWithLibpng(path, w, h) == pixels);
  }
}

TEST_F(DeflatePngTest, ThePictureOfOneRowRepeatedTakesSubOnItsTopRowAndUpBelow) {
  // A gradient along the rows, every row the same and of more than 256 colours: Up leaves the
  // rows below the top as zeros but the top row as it is, with no row above; Sub makes it a
  // row of small steps. The fast file stays within 1.25 times the default's bytes (libpng's).
  const int width = 1200;
  const int height = 300;
  Rgba pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.insert(pixels.end(), {std::uint8_t(x / 5), std::uint8_t(x % 5 * 50), 128, 255});
    }
  }
  const std::string path = dir_.File("rows.png");
  ASSERT_TRUE(WriteImage(path, pixels, width, height, false, PngCompression::kFast).written);
  const std::vector<int> filters = RowFilters(path, std::size_t(width) * 3, height);
  ASSERT_EQ(filters.size(), std::size_t(height));
  EXPECT_EQ(filters[0], 1);
  EXPECT_EQ(std::count(filters.begin() + 1, filters.end(), 2), height - 1);
  int w = 0;
  int h = 0;
  EXPECT_TRUE(DecodeWithLibpng(path, w, h) == pixels);
  const std::string default_path = dir_.File("default.png");
  ASSERT_TRUE(
      WriteImage(default_path, pixels, width, height, false, PngCompression::kDefault).written);
  EXPECT_LE(double(ReadFileBytes(path).size()), 1.25 * ReadFileBytes(default_path).size());
}

TEST_F(DeflatePngTest, ALargePictureTakingUpIsOneSoundStreamWhicheverWayItIsDeflated) {
  // Walks down the columns by steps of 0 or 1 and of 0 to 3, over 2 MB of rows each: large
  // pictures that take Up, whose data the fast mode may deflate with ISA-L or with libdeflate.
  // Each file's image data is one zlib stream that zlib inflates to its end, Adler-32 checked,
  // and it decodes to the pixels.
  const int width = 1000;
  const int height = 800;
  for (const int steps : {2, 4}) {
    SCOPED_TRACE("steps below " + std::to_string(steps));
    Lcg random{11};
    Rgba pixels;
    std::vector<int> column(std::size_t(width) * 3, 100);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          int& v = column[std::size_t(x) * 3 + std::size_t(ch)];
          if (y > 0) v += random(steps);
          pixels.push_back(std::uint8_t(v));
        }
        pixels.push_back(255);
      }
    }
    const std::string path = dir_.File("large.png");
    ASSERT_TRUE(WriteImage(path, pixels, width, height, false, PngCompression::kFast).written);
    const Chunks chunks = ReadChunks(ReadFileBytes(path));
    ASSERT_EQ(chunks.fault, "");
    std::vector<std::uint8_t> rows((std::size_t(width) * 3 + 1) * std::size_t(height) + 1);
    z_stream stream{};
    ASSERT_EQ(inflateInit(&stream), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunks.idat.data()));
    stream.avail_in = static_cast<uInt>(chunks.idat.size());
    stream.next_out = rows.data();
    stream.avail_out = static_cast<uInt>(rows.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(stream.total_out, rows.size() - 1);
    EXPECT_EQ(stream.avail_in, 0u);
    inflateEnd(&stream);
    int w = 0;
    int h = 0;
    EXPECT_TRUE(DecodeWithLibpng(path, w, h) == pixels);
    EXPECT_TRUE(DecodeWithQt(path) == pixels);
  }
}

TEST_F(DeflatePngTest, ASmallPictureInTheSmallModeTakesTheWayThatDeflatesSmallest) {
  // Small pictures get the band filters, every row as it is and every row Average, each at the
  // strongest level, and keep the smallest. Pixels drawn from 300 colours in runs of 5 deflate
  // smallest unfiltered (a filter turns a run's repeat into other bytes), a noisy slope with the
  // band filters. Each must decode to its pixels.
  const int width = 200;
  const int height = 120;
  Lcg random{11};
  std::vector<std::array<std::uint8_t, 3>> colors(300);
  for (auto& c : colors) {
    c = {std::uint8_t(random(256)), std::uint8_t(random(256)), std::uint8_t(random(256))};
  }
  Rgba runs;
  Rgba slope;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto& c = colors[std::size_t((y * 7 + x / 5 * 13 + (x / 5) * (x / 5)) % 300)];
      runs.insert(runs.end(), {c[0], c[1], c[2], 255});
      const int v = x + y + random(4);
      slope.insert(slope.end(),
                   {std::uint8_t(v), std::uint8_t(v / 2 + 40), std::uint8_t(200 - v / 3), 255});
    }
  }
  struct Case {
    const char* name;
    const Rgba* pixels;
    bool unfiltered;  // every row's filter None
  };
  for (const Case& c : {Case{"runs of few colours", &runs, true}, Case{"slope", &slope, false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("thorough.png");
    ASSERT_TRUE(WriteImage(path, *c.pixels, width, height, false, PngCompression::kSmall).written);
    const std::vector<int> filters = RowFilters(path, std::size_t(width) * 3, height);
    ASSERT_EQ(filters.size(), std::size_t(height));
    EXPECT_EQ(std::count(filters.begin(), filters.end(), 0) == height, c.unfiltered);
    int w = 0;
    int h = 0;
    EXPECT_TRUE(DecodeWithLibpng(path, w, h) == *c.pixels);
  }
}

TEST_F(DeflatePngTest, APaletteRowTakesTheFilterItsContentCallsFor) {
  // Pictures of 200 colours, whose palette order (by red) is k = 0 .. 199, each a random walk
  // of steps 0 or 1: down the columns (the first row random), where Up leaves only the steps,
  // or along the rows (each row's start random), where Sub or Paeth, from the left, does.
  const int width = 300;
  const int height = 40;
  const auto color = [](int k) {
    return std::array<std::uint8_t, 4>{std::uint8_t(k), std::uint8_t(255 - k), std::uint8_t(k * 7),
                                       255};
  };
  std::uint32_t noise = 99;
  const auto next = [&noise] {
    noise = noise * 1103515245 + 12345;
    return static_cast<int>(noise >> 16);
  };
  std::vector<int> down(width);
  for (int& k : down) k = 50 + next() % 100;
  Rgba walk_down;
  Rgba walk_along;
  for (int y = 0; y < height; ++y) {
    int along = 50 + next() % 100;
    for (int x = 0; x < width; ++x) {
      if (y > 0) down[std::size_t(x)] += next() % 2;
      along += x > 0 ? next() % 2 : 0;
      const auto d = color(down[std::size_t(x)]);
      walk_down.insert(walk_down.end(), d.begin(), d.end());
      const auto a = color(along % 200);
      walk_along.insert(walk_along.end(), a.begin(), a.end());
    }
  }
  struct Case {
    const char* name;
    const Rgba* pixels;
    PngCompression mode;
    bool down;  // every row but the first Up, else Sub or Paeth
  };
  const Case kCases[] = {
      {"walk down, fast", &walk_down, PngCompression::kFast, true},
      {"walk down, small", &walk_down, PngCompression::kSmall, true},
      {"walk along, fast", &walk_along, PngCompression::kFast, false},
      {"walk along, small", &walk_along, PngCompression::kSmall, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("filters.png");
    ASSERT_TRUE(WriteImage(path, *c.pixels, width, height, false, c.mode).written);
    const Chunks chunks = ReadChunks(ReadFileBytes(path));
    ASSERT_EQ(chunks.fault, "");
    ASSERT_EQ(chunks.types, (std::vector<std::string>{"IHDR", "PLTE", "tEXt", "IDAT", "IEND"}));
    // The filter types, read from the inflated data by zlib.
    std::vector<Bytef> raw(std::size_t(height) * (width + 1));
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(chunks.idat.data()),
                         chunks.idat.size()),
              Z_OK);
    ASSERT_EQ(raw_size, raw.size());
    for (int y = 1; y < height; ++y) {
      const int f = raw[std::size_t(y) * (width + 1)];
      EXPECT_TRUE(c.down ? f == 2 : f == 1 || f == 4) << "row " << y << ": " << f;
    }
    int w = 0;
    int h = 0;
    EXPECT_TRUE(DecodeWithLibpng(path, w, h) == *c.pixels);
  }
}

// The rows of `pixels` (RGBA each) as RGB or RGBA bytes, and a pointer to each row.
struct RowBytes {
  std::vector<std::uint8_t> bytes;
  std::vector<const std::uint8_t*> rows;
};
RowBytes ToRows(const Rgba& pixels, int width, int height, bool alpha) {
  const std::size_t channels = alpha ? 4 : 3;
  RowBytes r;
  for (std::size_t p = 0; p < pixels.size(); p += 4)
    r.bytes.insert(r.bytes.end(), &pixels[p], &pixels[p] + channels);
  for (int y = 0; y < height; ++y)
    r.rows.push_back(r.bytes.data() + std::size_t(y) * width * channels);
  return r;
}

TEST_F(DeflatePngTest, TheDefaultStreamIsLibpngsImageDataByteForByte) {
  // Of every shape: a pixel, a row, a column (which leave libpng fewer filters), under 16 KB of
  // rows (a smaller window, named smaller still in the header) and over.
  struct Case {
    int width, height;
    bool alpha;
  };
  const Case kCases[] = {{1, 1, false},   {1, 1, true},      {7, 1, false},   {1, 7, true},
                         {300, 1, false}, {1, 300, false},   {3, 2, true},    {64, 40, false},
                         {60, 60, true},  {301, 203, false}, {403, 344, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << (c.alpha ? " RGBA" : ""));
    const RowBytes r = ToRows(MakeImage(c.width, c.height, c.alpha), c.width, c.height, c.alpha);
    const std::string path = dir_.File("libpng.png");
    std::remove(path.c_str());
    PngRowWriter writer(path, PngCreate::kNew, c.width, c.height, "t", c.alpha);
    writer.WriteRows(r.rows.data(), c.height);
    ASSERT_TRUE(writer.Finish().written);
    DefaultStream stream(c.width, c.height, c.alpha ? 4 : 3);
    for (const std::uint8_t* row : r.rows) stream.Add(row);
    stream.Finish();
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(stream.data()), stream.size()) ==
                ReadChunks(ReadFileBytes(path)).idat);
  }
}

// The kinds of picture of the size test.
enum class Kind {
  kConstant,
  kGreyAcross,    // a gradient of up to 256 greys
  kRampAcross,    // red to green across, as the default ramp paints a slope: a colour a column
  kRampDown,      // and down: a colour a row
  kCheckerboard,  // of 8 x 8 squares
  kClasses,       // six classes in blocks
  kNoise,
  kShaded,  // shaded relief of smooth hills, grey
};

// A picture of `kind`, with a transparent band at the top when `alpha`.
Rgba Picture(Kind kind, int width, int height, bool alpha) {
  Rgba pixels;
  Lcg random{3};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double across = x / std::max(width - 1.0, 1.0);
      const double down = y / std::max(height - 1.0, 1.0);
      const auto ramp = [](double t) {
        return std::array<int, 3>{static_cast<int>(std::lround(255 * (1 - t))),
                                  static_cast<int>(std::lround(128 * t)), 0};
      };
      std::array<int, 3> c{};
      switch (kind) {
        case Kind::kConstant:
          c = {200, 30, 90};
          break;
        case Kind::kGreyAcross:
          c.fill(static_cast<int>(across * 255));
          break;
        case Kind::kRampAcross:
          c = ramp(across);
          break;
        case Kind::kRampDown:
          c = ramp(down);
          break;
        case Kind::kCheckerboard:
          c.fill((x / 8 + y / 8) % 2 * 255);
          break;
        case Kind::kClasses: {
          const int k = (x / 13 + (y / 9) * 37) % 6;
          c = {k * 37, 255 - k, k / 3};
          break;
        }
        case Kind::kNoise:
          c = {random(256), random(256), random(256)};
          break;
        case Kind::kShaded: {
          // The light from the upper left on sin(x / 40) cos(y / 55) hills.
          const double dx = std::cos(x / 40.0) * std::cos(y / 55.0) / 40;
          const double dy = -std::sin(x / 40.0) * std::sin(y / 55.0) / 55;
          const double shade = (1 + 30 * (dx + dy)) / std::sqrt(1 + 900 * (dx * dx + dy * dy));
          c.fill(std::clamp(static_cast<int>(std::lround(180 * shade)), 0, 255));
          break;
        }
      }
      const bool clear = alpha && y < height / 5;
      pixels.insert(pixels.end(), {std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]),
                                   std::uint8_t(clear ? 0 : 255)});
    }
  }
  return pixels;
}

TEST_F(DeflatePngTest, TheSmallModesFileIsNeverLargerThanTheDefaultsAndHoldsItsPixels) {
  // Simple pictures, whose palette or whose band filters once deflated larger than libpng's
  // default encode (a constant 403 x 344 picture, gradients), among the other kinds, from a
  // pixel to the standard size, with alpha and without; written whole and streamed (as a grid
  // too large to hold is). Each file decodes, by libpng and by Qt, to its pixels.
  struct Case {
    const char* name;
    Kind kind;
    int width, height;
    bool alpha;
    bool streamed = false;
  };
  const Case kCases[] = {
      {"a pixel", Kind::kConstant, 1, 1, false},
      {"a row", Kind::kRampAcross, 7, 1, true},
      {"tiny noise", Kind::kNoise, 5, 3, false},
      {"constant", Kind::kConstant, 403, 344, false},
      {"constant with alpha", Kind::kConstant, 403, 344, true},
      {"greys across", Kind::kGreyAcross, 403, 344, false},
      {"ramp across", Kind::kRampAcross, 403, 344, false},
      {"ramp down", Kind::kRampDown, 403, 344, false},
      {"ramp down with alpha", Kind::kRampDown, 403, 344, true},
      {"checkerboard", Kind::kCheckerboard, 403, 344, false},
      {"six classes", Kind::kClasses, 403, 344, false},
      {"noise with alpha", Kind::kNoise, 403, 344, true},
      {"shaded hills", Kind::kShaded, 403, 344, false},
      {"greys across, standard size", Kind::kGreyAcross, 1380, 1450, false},
      {"ramp across, standard size", Kind::kRampAcross, 1380, 1450, false},
      {"ramp down, standard size, alpha", Kind::kRampDown, 1380, 1450, true},
      {"six classes, standard size", Kind::kClasses, 1380, 1450, false},
      {"shaded hills, standard size", Kind::kShaded, 1380, 1450, false},
      {"ramp across, streamed", Kind::kRampAcross, 403, 344, false, true},
      {"shaded hills, streamed", Kind::kShaded, 403, 344, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Rgba want = Picture(c.kind, c.width, c.height, c.alpha);
    const std::string default_path = dir_.File("default.png");
    const std::string small_path = dir_.File("small.png");
    ASSERT_TRUE(WriteImage(default_path, want, c.width, c.height, c.alpha, PngCompression::kDefault)
                    .written);
    if (c.streamed) {
      const RowBytes r = ToRows(want, c.width, c.height, c.alpha);
      std::remove(small_path.c_str());
      DeflatePngWriter writer(small_path, PngCreate::kNew, c.width, c.height, "tavrel test",
                              c.alpha, PngCompression::kSmall, /*whole_image_bytes=*/0);
      writer.WriteRows(r.rows.data(), c.height);
      ASSERT_TRUE(writer.Finish().written);
    } else {
      ASSERT_TRUE(
          WriteImage(small_path, want, c.width, c.height, c.alpha, PngCompression::kSmall).written);
    }
    EXPECT_LE(ReadFileBytes(small_path).size(), ReadFileBytes(default_path).size());
    EXPECT_EQ(ReadChunks(ReadFileBytes(small_path)).fault, "");
    int w = 0;
    int h = 0;
    EXPECT_TRUE(DecodeWithLibpng(small_path, w, h) == want);
    EXPECT_TRUE(DecodeWithQt(small_path) == want);
  }
}

}  // namespace
}  // namespace tavrel
