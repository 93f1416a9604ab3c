#include "png/png_writer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <cerrno>
#include <cstdint>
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

}  // namespace
}  // namespace tavrel
