#include "film/apng_writer.h"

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
#include "testing/apng_reader.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::Animation;
using testing::ReadAnimation;

// Asks an encoder to hand its image data over into `data`, as a film's frame sink asks.
ImageDataRequest KeptIn(FrameData& data, int cut = 0) {
  return {cut, [&data](std::vector<std::uint8_t> stream, int at, const StreamTail& tail) {
            data = {std::move(stream), at, tail};
          }};
}
using testing::TempDir;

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
TEST(ApngWriter, FramesFromTheirFastPngsImageDataGiveTheSameFramesAsFromTheirRows) {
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
      FrameData data;
      DeflatePngWriter png(dir.File("frame" + std::to_string(f) + ".png"), PngCreate::kNew, width,
                           height, "test", channels == 4, PngCompression::kFast);
      png.KeepImageData(KeptIn(data));
      png.WriteRows(rows.data(), height);
      ASSERT_TRUE(png.Finish().written);
      ASSERT_FALSE(data.stream.empty());
      writer.AddDeflatedFrame(data.stream.data(), data.stream.size());
    }
    writer.Finish();
    // The same frames as the film of their rows, by the test's own reader.
    const testing::Animation taken = ReadAnimation(testing::ReadFileBytes(from_data));
    const testing::Animation made = ReadAnimation(testing::ReadFileBytes(from_rows));
    EXPECT_EQ(taken.error, "");
    EXPECT_EQ(taken.frames, made.frames);
    EXPECT_TRUE(taken.pixels == made.pixels);
    EXPECT_TRUE(taken.pixels == frames);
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
    FrameData kept;
    DeflatePngWriter png(dir.File("a.png"), PngCreate::kNew, c.width, c.kept_height, "test",
                         c.channels == 4, PngCompression::kFast);
    png.KeepImageData(KeptIn(kept, c.cut));
    png.WriteRows(png_rows.data(), c.kept_height);
    ASSERT_TRUE(png.Finish().written);
    ASSERT_FALSE(kept.stream.empty());

    const std::vector<std::uint8_t> data =
        FrameImageData(frame_rows.data(), c.width, c.height, c.channels == 4, &kept);
    const bool spliced = c.cut > 0 && c.kept_height == c.height;
    // The spliced data ends with the PNG's second piece; whole, it is what AddFrame makes.
    const std::size_t tail = kept.stream.size() - kept.tail.at - 4;
    EXPECT_EQ(spliced,
              data.size() > tail + 4 && std::equal(kept.stream.begin() + kept.tail.at,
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
