#include "png/apng_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "png/deflate_png.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
         std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
}

// What the test's own reader finds in an animated PNG: written from the format's description,
// sharing nothing with the writer (zlib inflates, every filter type is undone).
struct Animation {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::uint32_t frames = 0;  // acTL
  std::uint32_t plays = 0;
  std::vector<std::vector<std::uint8_t>> pixels;  // each frame's rows, unfiltered
  std::vector<std::pair<int, int>> delays;        // each frame's delay numerator, denominator
  std::vector<std::string> texts;                 // tEXt entries "key=value"
  std::string error;
};

std::vector<std::uint8_t> Inflate(const std::string& data, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  uLongf length = size;
  if (uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(data.data()), data.size()) !=
          Z_OK ||
      length != size) {
    return {};
  }
  return out;
}

std::vector<std::uint8_t> Unfilter(const std::vector<std::uint8_t>& data, int width, int height,
                                   int channels) {
  const std::size_t row = std::size_t(width) * channels;
  std::vector<std::uint8_t> out(row * height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = data.data() + y * (row + 1);
    std::uint8_t* cur = out.data() + y * row;
    const std::uint8_t* up = y > 0 ? cur - row : nullptr;
    for (std::size_t i = 0; i < row; ++i) {
      const int a = i >= std::size_t(channels) ? cur[i - channels] : 0;
      const int b = up ? up[i] : 0;
      const int c = up && i >= std::size_t(channels) ? up[i - channels] : 0;
      int p = 0;
      switch (in[0]) {
        case 0:
          p = 0;
          break;
        case 1:
          p = a;
          break;
        case 2:
          p = b;
          break;
        case 3:
          p = (a + b) / 2;
          break;
        case 4: {
          const int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          return {};
      }
      cur[i] = std::uint8_t(in[1 + i] + p);
    }
  }
  return out;
}

Animation ReadAnimation(const std::string& bytes) {
  Animation a;
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return a.error = "no signature", a;
  std::string data;
  std::uint32_t sequence = 0;
  bool in_frame = false;
  const auto end_frame = [&] {
    if (!in_frame) return;
    const std::size_t size = (std::size_t(a.width) * a.channels + 1) * a.height;
    a.pixels.push_back(Unfilter(Inflate(data, size), a.width, a.height, a.channels));
    data.clear();
    in_frame = false;
  };
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t size = BigEndian(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    const std::string body = bytes.substr(at + 8, size);
    const std::uint32_t crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4),
                                    reinterpret_cast<const Bytef*>(body.data()), size);
    if (crc != BigEndian(bytes, at + 8 + size)) return a.error = "bad CRC in " + type, a;
    at += 12 + size;
    if (type == "IHDR") {
      a.width = int(BigEndian(body, 0));
      a.height = int(BigEndian(body, 4));
      a.channels = body[9] == 6 ? 4 : 3;
    } else if (type == "acTL") {
      a.frames = BigEndian(body, 0);
      a.plays = BigEndian(body, 4);
    } else if (type == "tEXt") {
      const std::size_t zero = body.find('\0');
      a.texts.push_back(body.substr(0, zero) + "=" + body.substr(zero + 1));
    } else if (type == "fcTL" || type == "fdAT") {
      if (BigEndian(body, 0) != sequence++) return a.error = "sequence out of order", a;
      if (type == "fcTL") {
        end_frame();
        in_frame = true;
        if (int(BigEndian(body, 4)) != a.width || int(BigEndian(body, 8)) != a.height ||
            BigEndian(body, 12) != 0 || BigEndian(body, 16) != 0) {
          return a.error = "a frame not the whole picture", a;
        }
        a.delays.push_back({(std::uint8_t(body[20]) << 8) | std::uint8_t(body[21]),
                            (std::uint8_t(body[22]) << 8) | std::uint8_t(body[23])});
      } else {
        data += body.substr(4);
      }
    } else if (type == "IDAT") {
      if (!in_frame) return a.error = "IDAT outside the first frame", a;
      data += body;
    } else if (type == "IEND") {
      end_frame();
      return a;
    }
  }
  a.error = "no IEND";
  return a;
}

// Frames of noise (little of it deflates, so large frames span several data chunks) or of
// smooth ramps, each distinct.
std::vector<std::vector<std::uint8_t>> MakeFrames(int width, int height, int channels, int count,
                                                  bool noise) {
  std::mt19937 random(7);
  std::vector<std::vector<std::uint8_t>> frames;
  for (int f = 0; f < count; ++f) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * channels);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] =
          noise ? std::uint8_t(random()) : std::uint8_t(i / channels * 3 + f * 40 + i % channels);
    }
    frames.push_back(std::move(pixels));
  }
  return frames;
}

// `band` above 0: the even frames are added `band` rows at a time, the others whole.
void WriteAnimation(const std::string& path, int width, int height, int channels, int fps,
                    const std::vector<std::vector<std::uint8_t>>& frames, int band = 0) {
  ApngWriter writer(path, width, height, channels == 4, int(frames.size()), fps, "test",
                    "made here");
  for (std::size_t f = 0; f < frames.size(); ++f) {
    std::vector<const std::uint8_t*> rows;
    for (int y = 0; y < height; ++y)
      rows.push_back(frames[f].data() + std::size_t(y) * width * channels);
    if (band == 0 || f % 2 == 1) {
      writer.AddFrame(rows.data());
      continue;
    }
    writer.BeginFrame();
    for (int y = 0; y < height; y += band) {
      writer.AddFrameRows(rows.data() + y, std::min(band, height - y));
    }
    writer.EndFrame();
  }
  writer.Finish();
}

TEST(ApngWriter, FramesDecodeToTheirRows) {
  struct Case {
    const char* name;
    int width, height, channels, count, fps;
    bool noise;
    int band;  // as WriteAnimation takes it
  } cases[] = {
      {"one frame", 5, 3, 3, 1, 4, false, 0},
      {"several", 33, 17, 3, 4, 4, false, 0},
      {"alpha", 20, 9, 4, 3, 25, false, 0},
      {"one pixel wide", 1, 40, 3, 3, 1, true, 0},
      {"frames over a chunk", 700, 600, 3, 2, 60, true, 0},
      {"one frame by bands", 5, 3, 3, 1, 4, false, 2},
      {"by bands of a row, alpha", 20, 9, 4, 3, 25, false, 1},
      {"by bands, frames over a chunk", 700, 600, 3, 3, 60, true, 64},
      {"by bands, the first over a chunk, alpha", 700, 600, 4, 2, 4, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("a.apng");
    const auto frames = MakeFrames(c.width, c.height, c.channels, c.count, c.noise);
    WriteAnimation(path, c.width, c.height, c.channels, c.fps, frames, c.band);
    const Animation a = ReadAnimation(testing::ReadFileBytes(path));
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(a.channels, c.channels);
    EXPECT_EQ(a.frames, std::uint32_t(c.count));
    EXPECT_EQ(a.plays, 0u);
    EXPECT_EQ(a.texts, (std::vector<std::string>{"Software=test", "Comment=made here"}));
    ASSERT_EQ(a.pixels.size(), frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
      EXPECT_TRUE(a.pixels[f] == frames[f]) << "frame " << f;
      EXPECT_EQ(a.delays[f], std::make_pair(1, c.fps));
    }
  }
}

// A viewer without animation shows the first frame: libpng reads it as the file's image.
TEST(ApngWriter, FirstFrameIsThePlainImage) {
  TempDir dir;
  const std::string path = dir.File("a.apng");
  const auto frames = MakeFrames(31, 12, 3, 3, false);
  WriteAnimation(path, 31, 12, 3, 4, frames);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  EXPECT_TRUE(pixels == frames[0]);
}

// A frame given as its fast PNG's image data makes the same file, byte for byte, as the frame
// given as its rows and deflated by the writer.
TEST(ApngWriter, FramesFromTheirFastPngsImageDataGiveTheSameFileAsFromTheirRows) {
  for (const int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    TempDir dir;
    const int width = 700;
    const int height = 600;  // noise: over a chunk of image data a frame
    const auto frames = MakeFrames(width, height, channels, 2, true);
    const std::string from_rows = dir.File("rows.apng");
    WriteAnimation(from_rows, width, height, channels, 4, frames);

    const std::string from_data = dir.File("data.apng");
    ApngWriter writer(from_data, width, height, channels == 4, int(frames.size()), 4, "test",
                      "made here");
    for (std::size_t f = 0; f < frames.size(); ++f) {
      std::vector<const std::uint8_t*> rows;
      for (int y = 0; y < height; ++y)
        rows.push_back(frames[f].data() + std::size_t(y) * width * channels);
      KeptImageData data;
      DeflatePngWriter png(dir.File("frame" + std::to_string(f) + ".png"), PngCreate::kNew, width,
                           height, "test", channels == 4, PngCompression::kFast);
      png.KeepImageData(&data);
      png.WriteRows(rows.data(), height);
      ASSERT_TRUE(png.Finish().written);
      ASSERT_FALSE(data.stream.empty());
      // Without a cut, the frame's data made apart is the same as well.
      EXPECT_TRUE(FrameImageData(rows.data(), width, height, channels == 4) == data.stream);
      writer.AddDeflatedFrame(data.stream.data(), data.stream.size());
    }
    writer.Finish();
    EXPECT_TRUE(testing::ReadFileBytes(from_data) == testing::ReadFileBytes(from_rows));
  }
}

// A labelled frame differs from its PNG above the cut alone: its data, made from the PNG's
// second piece and its own rows above the cut, decodes to its own rows. Data kept for rows of
// another size, or not cut, is not taken: the frame is deflated whole.
TEST(ApngWriter, AFrameThatDiffersAboveTheCutTakesThePngsPieceBelowIt) {
  // Pictures of noise: truecolour, as only those are kept.
  struct Case {
    const char* name;
    int width, height, channels, cut;
    int kept_height;  // of the PNG whose data is kept
  } cases[] = {
      {"label over a tenth", 120, 90, 3, 9, 90},
      {"over a chunk, alpha", 700, 600, 4, 77, 600},
      {"cut below the first row", 40, 30, 3, 1, 30},
      {"not cut", 40, 30, 3, 0, 30},
      {"kept from a picture of another size", 40, 30, 3, 5, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto pictures = MakeFrames(c.width, c.kept_height, c.channels, 2, true);
    const std::size_t row = std::size_t(c.width) * c.channels;
    // The frame: the first picture with its top rows from the second, a label's stand-in.
    std::vector<std::uint8_t> frame(pictures[0].begin(), pictures[0].begin() + row * c.height);
    std::copy(pictures[1].begin(), pictures[1].begin() + row * c.cut, frame.begin());
    std::vector<const std::uint8_t*> png_rows, frame_rows;
    for (int y = 0; y < c.kept_height; ++y) png_rows.push_back(pictures[0].data() + y * row);
    for (int y = 0; y < c.height; ++y) frame_rows.push_back(frame.data() + y * row);
    KeptImageData kept;
    DeflatePngWriter png(dir.File("a.png"), PngCreate::kNew, c.width, c.kept_height, "test",
                         c.channels == 4, PngCompression::kFast);
    png.KeepImageData(&kept, c.cut);
    png.WriteRows(png_rows.data(), c.kept_height);
    ASSERT_TRUE(png.Finish().written);
    ASSERT_FALSE(kept.stream.empty());

    const std::vector<std::uint8_t> data =
        FrameImageData(frame_rows.data(), c.width, c.height, c.channels == 4, &kept);
    const bool spliced = c.cut > 0 && c.kept_height == c.height;
    // The spliced data ends with the PNG's second piece; whole, it is what AddFrame makes.
    const std::size_t tail = kept.stream.size() - kept.tail_at - 4;
    EXPECT_EQ(spliced,
              data.size() > tail + 4 && std::equal(kept.stream.begin() + kept.tail_at,
                                                   kept.stream.end() - 4, data.end() - 4 - tail));
    const std::string path = dir.File("a.apng");
    ApngWriter writer(path, c.width, c.height, c.channels == 4, 2, 4, "test");
    writer.AddDeflatedFrame(data.data(), data.size());
    writer.AddDeflatedFrame(data.data(), data.size());
    writer.Finish();
    const Animation a = ReadAnimation(testing::ReadFileBytes(path));
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(a.pixels.size(), 2u);
    EXPECT_TRUE(a.pixels[0] == frame);
    EXPECT_TRUE(a.pixels[1] == frame);
  }
}

TEST(ApngWriter, RefusesAnExistingNameAndAMissingFrame) {
  TempDir dir;
  const std::string taken = dir.File("taken.apng");
  testing::WriteFileBytes(taken, "mine");
  EXPECT_THROW(ApngWriter(taken, 2, 2, false, 1, 4, "test"), IoError);
  EXPECT_EQ(testing::ReadFileBytes(taken), "mine");

  ApngWriter short_of_frames(dir.File("short.apng"), 2, 1, false, 2, 4, "test");
  const std::uint8_t row[6] = {1, 2, 3, 4, 5, 6};
  const std::uint8_t* rows[] = {row};
  short_of_frames.AddFrame(rows);
  EXPECT_THROW(short_of_frames.Finish(), IoError);

  // A frame by bands takes its rows and no more, and nothing else comes in its middle.
  ApngWriter bands(dir.File("bands.apng"), 2, 1, false, 2, 4, "test");
  EXPECT_THROW(bands.EndFrame(), IoError);
  bands.BeginFrame();
  EXPECT_THROW(bands.EndFrame(), IoError);
  EXPECT_THROW(bands.AddFrame(rows), IoError);
  EXPECT_THROW(bands.BeginFrame(), IoError);
  bands.AddFrameRows(rows, 1);
  EXPECT_THROW(bands.AddFrameRows(rows, 1), IoError);
  EXPECT_THROW(bands.Finish(), IoError);
  bands.EndFrame();
  bands.AddFrame(rows);
  bands.Finish();
}

}  // namespace
}  // namespace tavrel
