#include "png/png_writer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "png/png_binding.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::TempDir;

constexpr const char* kSoftware = "https://tavrel.example.org/";

struct Chunk {
  std::string type;
  std::string data;
};

std::uint32_t BigEndian32(const std::string& s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

// The chunks of a PNG file in order; empty when the signature is wrong or a chunk is cut.
std::vector<Chunk> ReadChunks(const std::string& png) {
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = BigEndian32(png, at);
    if (at + 12 + length > png.size()) return {};
    chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return at == png.size() ? chunks : std::vector<Chunk>{};
}

// Fills a bitmap with a pattern that differs in every channel of every pixel.
void PaintPattern(Bitmap& bitmap) {
  for (int y = 0; y < bitmap.height(); ++y) {
    Pixel* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.width(); ++x) {
      row[x] = PixelFromColor(RGB(x * 7 + y, x * 13 + 3 * y, (x ^ y) * 5));
    }
  }
}

class PngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadPngLibrary(kPngLibraryName)); }
  void TearDown() override { FreePngLibrary(); }

  TempDir dir_;
};

TEST_F(PngWriterTest, WritesTopRowFirstInRedGreenBlue) {
  Bitmap bitmap(3, 2);
  Pixel* top = bitmap.ScanLine(0);
  top[0] = PixelFromColor(RGB(255, 0, 0));
  top[1] = PixelFromColor(RGB(0, 255, 0));
  top[2] = PixelFromColor(RGB(0, 0, 255));
  bitmap.ScanLine(1)[2] = PixelFromColor(RGB(1, 2, 3));
  const std::string out = dir_.File("small.png");

  ASSERT_TRUE(SaveBitmapAsPng(out, bitmap.Handle(), 3, 2, kSoftware));

  const QImage back(QString::fromStdString(out));
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(back.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(back.pixel(2, 0), qRgb(0, 0, 255));
  EXPECT_EQ(back.pixel(0, 1), qRgb(255, 255, 255));
  EXPECT_EQ(back.pixel(2, 1), qRgb(1, 2, 3));
}

TEST_F(PngWriterTest, WidthWhoseRowsNeedPaddingRoundTripsEveryPixel) {
  for (const int width : {1381, 1380, 1}) {
    SCOPED_TRACE(width);
    Bitmap bitmap(width, 5);
    PaintPattern(bitmap);
    const std::string out = dir_.File("wide.png");
    ASSERT_TRUE(SaveBitmapAsPng(out, bitmap.Handle(), width, 5, kSoftware));
    const QImage back(QString::fromStdString(out));
    ASSERT_EQ(back.width(), width);
    int wrong = 0;
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < width; ++x) {
        if (ColorFromPixel(back.pixel(x, y)) != bitmap.PixelAt(x, y)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(PngWriterTest, FileHoldsHeaderOneSoftwareTextImageDataAndEnd) {
  Bitmap bitmap(40, 30);
  PaintPattern(bitmap);
  const std::string out = dir_.File("chunks.png");
  ASSERT_TRUE(SaveBitmapAsPng(out, bitmap.Handle(), 40, 30, kSoftware));

  const std::vector<Chunk> chunks = ReadChunks(ReadFileBytes(out));
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  const std::string& ihdr = chunks.front().data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(BigEndian32(ihdr, 0), 40u);
  EXPECT_EQ(BigEndian32(ihdr, 4), 30u);
  EXPECT_EQ(ihdr.substr(8), std::string("\x08\x02\x00\x00\x00", 5));  // depth 8, RGB, no interlace
  EXPECT_EQ(chunks[1].type, "tEXt");
  EXPECT_EQ(chunks[1].data, std::string("Software") + '\0' + kSoftware);
  for (std::size_t i = 2; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT");
  EXPECT_EQ(chunks.back().type, "IEND");
}

TEST_F(PngWriterTest, FailuresReturnFalseAndTheProcessLives) {
  Bitmap small(2, 2);
  EXPECT_FALSE(SaveBitmapAsPng(dir_.File("no-such-folder/a.png"), small.Handle(), 2, 2, kSoftware));
  EXPECT_FALSE(FileExists(dir_.File("no-such-folder/a.png")));

  // A full device: a small image fails only when the file is closed, a large one inside the
  // library, whose error must come back as false rather than end the process.
  EXPECT_FALSE(SaveBitmapAsPng("/dev/full", small.Handle(), 2, 2, kSoftware));
  Bitmap large(600, 400);
  PaintPattern(large);
  EXPECT_FALSE(SaveBitmapAsPng("/dev/full", large.Handle(), 600, 400, kSoftware));

  // The writer is usable again after the failures.
  EXPECT_TRUE(SaveBitmapAsPng(dir_.File("after.png"), small.Handle(), 2, 2, kSoftware));
}

TEST_F(PngWriterTest, FailuresSayWhyAndTheLibraryPrintsNothing) {
  Bitmap large(600, 400);
  PaintPattern(large);
  const struct {
    const char* name;
    std::string file;
    int error;
  } kCases[] = {{"full device, inside the library", "/dev/full", ENOSPC},
                {"no such folder", dir_.File("none/a.png"), ENOENT}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const PngWriteResult result =
        WriteBitmapPng(c.file, PngCreate::kReplace, large.Handle(), 600, 400, kSoftware);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.error, c.error);
  }
}

TEST_F(PngWriterTest, ANewFileIsNeverWrittenThroughAnExistingNameOrLink) {
  Bitmap small(2, 2);
  testing::WriteFileBytes(dir_.File("target"), "keep");
  ::symlink(dir_.File("target").c_str(), dir_.File("link.png").c_str());
  ::symlink(dir_.File("nowhere").c_str(), dir_.File("dangling.png").c_str());
  for (const char* name : {"target", "link.png", "dangling.png"}) {
    SCOPED_TRACE(name);
    const PngWriteResult result =
        WriteBitmapPng(dir_.File(name), PngCreate::kNew, small.Handle(), 2, 2, kSoftware);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.error, EEXIST);
  }
  EXPECT_EQ(ReadFileBytes(dir_.File("target")), "keep");
  EXPECT_FALSE(FileExists(dir_.File("nowhere")));
  EXPECT_TRUE(WriteBitmapPng(dir_.File("new.png"), PngCreate::kNew, small.Handle(), 2, 2, kSoftware)
                  .written);
}

struct RefusalCase {
  const char* name;
  int refusals;
  bool result;
};

TEST_F(PngWriterTest, RefusedVersionIsRetriedOnceWithTheSecondVersion) {
  FreePngLibrary();
  constexpr RefusalCase kCases[] = {
      {"refused then accepted", 1, true},
      {"refused twice", 2, false},
  };
  const std::string standin = std::string(STANDIN_DIR) + "/libstandin_full.so";
  ASSERT_TRUE(LoadPngLibrary(standin));
  void* handle = ::dlopen(standin.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto refuse_next = reinterpret_cast<void (*)(int)>(::dlsym(handle, "standin_refuse_next"));
  auto versions_count = reinterpret_cast<int (*)()>(::dlsym(handle, "standin_versions_count"));
  auto version = reinterpret_cast<const char* (*)(int)>(::dlsym(handle, "standin_version"));

  for (const RefusalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir_.File("refused.png");
    Bitmap bitmap(4, 4);
    refuse_next(c.refusals);
    EXPECT_EQ(SaveBitmapAsPng(out, bitmap.Handle(), 4, 4, kSoftware), c.result);
    ASSERT_EQ(versions_count(), 2);
    EXPECT_STREQ(version(0), PNG_LIBPNG_VER_STRING);
    EXPECT_STREQ(version(1), "1.6.0");
    ASSERT_TRUE(FileExists(out));
    if (c.result) {
      EXPECT_FALSE(QImage(QString::fromStdString(out)).isNull());
    } else {
      EXPECT_EQ(ReadFileBytes(out).size(), 0u);  // the file stays, empty
    }
  }
  ::dlclose(handle);
}

// Rows of `channels` bytes a pixel, in one of several kinds that make each filter win somewhere
// and leave ties between them.
std::vector<std::vector<std::uint8_t>> MakeRows(const std::string& kind, int width, int height,
                                                int channels) {
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height));
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    auto& row = rows[static_cast<std::size_t>(y)];
    row.resize(static_cast<std::size_t>(width * channels));
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < channels; ++k) {
        seed = seed * 1664525u + 1013904223u;
        int v = 0;
        if (kind == "noise") v = static_cast<int>(seed >> 24);
        if (kind == "flat") v = 90;
        // Bytes close to zero and unlike their neighbours, which take None, in the first row
        // above columns: the library must still start as when it chooses alone.
        const int dark = static_cast<int>((seed >> 24) % 3 == 2 ? 255 : (seed >> 24) % 3);
        if (kind == "dark") v = y == 0 ? dark : (x * 37 + k * 11) % 251;
        if (kind == "steps") v = ((x / 9) % 3) * 70 + ((y / 5) % 2) * 40 + k;
        if (kind == "columns") v = (x * 37 + k * 11) % 251;  // Up wins
        if (kind == "ramp") v = x * 3 + y + k;               // Sub wins
        if (kind == "relief")
          v = (x * x + 3 * y * y) / 17 + x * y / 5 + static_cast<int>(seed >> 30);
        if (kind == "alpha" && k == 3) v = (x * y) % 3 == 0 ? 0 : 255;
        if (kind == "alpha" && k < 3) v = (x + 2 * y + k * 40) % 200;
        row[static_cast<std::size_t>(x * channels + k)] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return rows;
}

// The library's calls, in a frame holding nothing with a destructor for its error to jump over.
bool WriteAloneFrame(png_structp png, png_infop info, FILE* file, png_textp text, png_bytepp rows,
                     int width, int height, bool alpha) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_text(png, info, text, 1);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

// The same rows written by libpng alone (linked here, not bound), which picks every row's
// filter itself: the file the writer's own choice must reproduce byte for byte.
std::string WrittenByTheLibraryAlone(const std::string& path,
                                     std::vector<std::vector<std::uint8_t>>& rows, int width,
                                     int height, bool alpha) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  char key[] = "Software";
  std::string value = kSoftware;
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = key;
  text.text = value.data();
  const bool ok = WriteAloneFrame(png, info, file, &text, pointers.data(), width, height, alpha);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok ? ReadFileBytes(path) : std::string();
}

TEST_F(PngWriterTest, EachRowTakesTheFilterTheLibraryWouldChooseAlone) {
  struct Case {
    const char* kind;
    int width, height;
    bool alpha;
  };
  // Widths whose rows end part way through the 16 bytes the choice works on at once, and sizes
  // of one row or one column, which the library handles with fewer filters.
  constexpr Case kCases[] = {
      {"noise", 37, 23, false}, {"noise", 64, 9, true},     {"flat", 40, 6, false},
      {"dark", 33, 7, false},   {"steps", 101, 40, false},  {"columns", 53, 12, false},
      {"ramp", 80, 10, true},   {"relief", 211, 97, false}, {"alpha", 45, 31, true},
      {"noise", 2, 2, false},   {"noise", 6, 1, false},     {"noise", 1, 6, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    auto rows = MakeRows(c.kind, c.width, c.height, c.alpha ? 4 : 3);
    const std::string want =
        WrittenByTheLibraryAlone(dir_.File("alone.png"), rows, c.width, c.height, c.alpha);
    ASSERT_FALSE(want.empty());
    std::vector<const std::uint8_t*> pointers;
    for (const auto& row : rows) pointers.push_back(row.data());

    // Whole, and in bands of uneven sizes whose first rows need the band before.
    const std::string whole = dir_.File("whole.png");
    PngRowWriter image(whole, PngCreate::kReplace, c.width, c.height, kSoftware, c.alpha);
    image.WriteImage(const_cast<std::uint8_t**>(pointers.data()));
    ASSERT_TRUE(image.Finish().written);
    EXPECT_TRUE(ReadFileBytes(whole) == want);

    const std::string banded = dir_.File("banded.png");
    PngRowWriter bands(banded, PngCreate::kReplace, c.width, c.height, kSoftware, c.alpha);
    for (int at = 0, band = 1; at < c.height; at += band, band += 2) {
      band = std::min(band, c.height - at);
      bands.WriteRows(pointers.data() + at, band);
    }
    ASSERT_TRUE(bands.Finish().written);
    EXPECT_TRUE(ReadFileBytes(banded) == want);
  }
}

}  // namespace
}  // namespace tavrel
