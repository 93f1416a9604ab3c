// Films and galleries made from the pictures a run writes, read back from their PNGs: pictures
// painted by bands and frames too large to hold (both bounds lowered by their seams, so that
// small grids take those roads), and names that are not UTF-8. Pixels are checked against Qt's
// decoder of the PNGs' bytes and the test's own reader of animated PNGs.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_command.h"
#include "batch/batch_run.h"
#include "film/folder_film.h"
#include "film/frame_sink.h"
#include "gallery/gallery.h"
#include "png/png_binding.h"
#include "render/grid_stream.h"
#include "sample_grid.h"
#include "testing/apng_reader.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

// The picture in the PNG at `path` (a name of any bytes), decoded by Qt from the file's bytes.
QImage Decoded(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), qsizetype(bytes.size()), "PNG");
  return image;
}

// `image`'s pixels as 8-bit RGB or RGBA rows, without padding.
std::vector<std::uint8_t> Bytes(const QImage& image, bool alpha) {
  const QImage rows =
      image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  const std::size_t row = std::size_t(rows.width()) * (alpha ? 4 : 3);
  std::vector<std::uint8_t> out;
  for (int y = 0; y < rows.height(); ++y) {
    out.insert(out.end(), rows.constScanLine(y), rows.constScanLine(y) + row);
  }
  return out;
}

// The thumbnail of a picture twice its size, computed here: each pixel the average of the 2 x 2
// pixels it covers, colours weighted by their alpha, rounded half to even.
QImage HalfSize(const QImage& picture) {
  const QImage in = picture.convertToFormat(QImage::Format_ARGB32);
  QImage out(in.width() / 2, in.height() / 2, QImage::Format_ARGB32);
  const auto round_half_even = [](long long num, long long den) {
    const long long q = num / den;
    const long long twice = 2 * (num % den);
    return int(twice > den || (twice == den && q % 2 == 1) ? q + 1 : q);
  };
  for (int y = 0; y < out.height(); ++y) {
    for (int x = 0; x < out.width(); ++x) {
      long long alpha = 0;
      long long sums[3] = {};
      for (int k = 0; k < 4; ++k) {
        const QRgb p = in.pixel(2 * x + k % 2, 2 * y + k / 2);
        alpha += qAlpha(p);
        sums[0] += qAlpha(p) * qRed(p);
        sums[1] += qAlpha(p) * qGreen(p);
        sums[2] += qAlpha(p) * qBlue(p);
      }
      const auto channel = [&](int c) { return alpha ? round_half_even(sums[c], alpha) : 0; };
      out.setPixel(x, y, qRgba(channel(0), channel(1), channel(2), round_half_even(alpha, 4)));
    }
  }
  return out;
}

class ReadBackTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadPngLibrary(kPngLibraryName)); }
  void TearDown() override {
    SetBandedGridCellsForTesting(0);
    SetMostHeldFramePixelsForTesting(0);
    FreePngLibrary();
  }

  int Run(const std::string& folder, BatchOptions options) {
    options.folders = {folder};
    console_.str("");
    const BatchConsole console{console_, false, 80, [] { return 0; }, 2};
    return RunBatch(options, console);
  }

  std::ostringstream console_;
};

// Grids of 480 x 360 cells (pictures of the same size: the classic legend lies in the corner),
// so that the gallery's thumbnails of 240 x 180 halve them exactly.
constexpr int kWidth = 480;
constexpr int kHeight = 360;

TEST_F(ReadBackTest, FilmsAndGalleriesOfEveryPictureARunWrites) {
  struct Case {
    const char* name;
    bool banded;    // painted by bands
    bool streamed;  // frames too large to hold, read from the PNGs in bands
    SampleType type;
    const char* folder;
    std::vector<const char*> grids;  // in the film's order and the page's
    bool transparent = false;        // no data transparent: pictures with an alpha channel
  } cases[] = {
      {"whole, byte", false, false, SampleType::kUInt8, "plain", {"a", "b"}},
      {"by bands, int16, names not UTF-8",
       true,
       false,
       SampleType::kInt16,
       "d\xe9p",
       {"b", "caf\xe9"}},
      {"by bands, frames read in bands, float32, names not UTF-8",
       true,
       true,
       SampleType::kFloat32,
       "d\xe9p",
       {"caf\xe9", "z\xff"}},
      {"frames read in bands, transparent", false, true, SampleType::kInt16, "t", {"a", "b"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = dir.File(c.folder);
    std::filesystem::create_directory(folder);
    GridDescription grid;
    grid.format.width = kWidth;
    grid.format.height = kHeight;
    grid.format.sample_type = c.type;
    if (c.type == SampleType::kUInt8) grid.format.no_data = 255;
    // The same grids again, painted without a legend: where their pictures differ from the
    // run's is the classic legend, which the thumbnails leave out.
    const std::string bare = dir.File("bare");
    std::filesystem::create_directory(bare);
    for (std::size_t g = 0; g < c.grids.size(); ++g) {
      tools::WriteSampleGrid(folder, c.grids[g], int(g) + 1, grid);
      tools::WriteSampleGrid(bare, c.grids[g], int(g) + 1, grid);
    }
    {
      BatchOptions without;
      without.quiet = true;
      without.paint.legend = LegendStyle::kNone;
      if (c.transparent) without.no_data_color = kTransparent;
      ASSERT_EQ(Run(bare, without), kExitConverted) << console_.str();
    }
    SetBandedGridCellsForTesting(c.banded ? 1000 : 0);
    SetMostHeldFramePixelsForTesting(c.streamed ? 1000 : 0);
    BatchOptions options;
    options.film.formats = {FilmFormat::kApng};
    if (c.streamed) options.film.formats.push_back(FilmFormat::kWebm);  // refused: too large
    options.gallery = true;
    options.quiet = true;
    options.report = dir.File("report.jsonl");
    if (c.transparent) options.no_data_color = kTransparent;
    EXPECT_EQ(Run(folder, options), c.streamed ? kExitSomeFailed : kExitConverted)
        << console_.str();
    if (c.streamed) {
      const std::string refusal = "not written: the pictures are too large for a video: 480 x 360";
      EXPECT_NE(console_.str().find(refusal), std::string::npos) << console_.str();
      const std::string report = ReadFileBytes(options.report);
      EXPECT_NE(report.find("\"status\":\"failed\",\"frames\":2,\"left_out\":[],\"message\":"
                            "\"not written: the pictures are too large for a video"),
                std::string::npos)
          << report;
      EXPECT_FALSE(testing::FileExists(FilmPath(folder, "webm")));
    }

    // The film's frames are the PNGs, in order; each card's thumbnail halves its PNG, but for
    // the legend's corner, which it leaves transparent.
    const testing::Animation film = testing::ReadAnimation(ReadFileBytes(FilmPath(folder, "apng")));
    ASSERT_EQ(film.error, "");
    ASSERT_EQ(film.pixels.size(), c.grids.size());
    EXPECT_EQ(film.channels, c.transparent ? 4 : 3);
    for (std::size_t g = 0; g < c.grids.size(); ++g) {
      SCOPED_TRACE(c.grids[g]);
      const QImage png = Decoded(folder + "/" + c.grids[g] + ".img.png");
      ASSERT_EQ(png.size(), QSize(kWidth, kHeight));
      EXPECT_EQ(png.hasAlphaChannel(), c.transparent);
      EXPECT_TRUE(film.pixels[g] == Bytes(png, c.transparent));
      const QImage thumbnail =
          Decoded(folder + "/" + kGalleryAssets + "/t" + std::to_string(g) + ".png");
      ASSERT_EQ(thumbnail.size(), QSize(kWidth / 2, kHeight / 2));
      const QImage half = HalfSize(png);
      const QImage thumb = thumbnail.convertToFormat(QImage::Format_ARGB32);
      const QImage without = Decoded(bare + "/" + c.grids[g] + ".img.png");
      // The legend's box: the thumbnail's pixels over any pixel the pictures differ in.
      QRect legend;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          if (png.pixel(x, y) != without.pixel(x, y)) legend |= QRect(x / 2, y / 2, 1, 1);
        }
      }
      ASSERT_FALSE(legend.isEmpty()) << "no legend: the case tests nothing";
      const QRect near = legend.adjusted(-1, -1, 1, 1);
      int outside_differ = 0, inside = 0, inside_clear = 0;
      for (int y = 0; y < thumb.height(); ++y) {
        for (int x = 0; x < thumb.width(); ++x) {
          if (!near.contains(x, y)) {
            outside_differ += thumb.pixel(x, y) != half.pixel(x, y);
          } else if (legend.adjusted(1, 1, -1, -1).contains(x, y)) {
            ++inside;
            inside_clear += qAlpha(thumb.pixel(x, y)) == 0;
          }
        }
      }
      EXPECT_EQ(outside_differ, 0);
      EXPECT_GT(inside_clear, inside * 9 / 10) << inside_clear << " of " << inside;
    }
    const std::string list = ReadFileBytes(folder + "/" + kGalleryAssets + "/list.js");
    EXPECT_NE(list.find("\"thumb\":\"t1.png\""), std::string::npos) << list;
    EXPECT_EQ(list.find("does not read"), std::string::npos) << list;
  }
}

// A frame read in bands carries the label a held frame carries: the films are the same
// pictures.
TEST_F(ReadBackTest, AFrameReadInBandsIsLabelledAsAHeldOne) {
  TempDir dir;
  std::vector<testing::Animation> films;
  for (const bool streamed : {false, true}) {
    const std::string folder = dir.File(streamed ? "streamed" : "held");
    std::filesystem::create_directory(folder);
    GridDescription grid;
    grid.format.width = kWidth;
    grid.format.height = kHeight;
    for (int g = 1; g <= 2; ++g) tools::WriteSampleGrid(folder, "g" + std::to_string(g), g, grid);
    SetMostHeldFramePixelsForTesting(streamed ? 1000 : 0);
    BatchOptions options;
    options.film.formats = {FilmFormat::kApng};
    options.film.label = "{name}: {file title}";
    ASSERT_EQ(Run(folder, options), kExitConverted) << console_.str();
    films.push_back(testing::ReadAnimation(ReadFileBytes(FilmPath(folder, "apng"))));
    ASSERT_EQ(films.back().error, "");
    ASSERT_EQ(films.back().pixels.size(), 2u);
  }
  EXPECT_TRUE(films[0].pixels == films[1].pixels);
  // And the label is there: the frame is not its PNG at the top.
  const QImage png = Decoded(dir.File("held/g1.img.png"));
  EXPECT_FALSE(films[1].pixels[0] == Bytes(png, false));
}

// A grid that is not failed gets a card with its picture, or the page is not written: a PNG
// that does not read is named, with why.
TEST_F(ReadBackTest, APictureThatDoesNotReadFailsItsPage) {
  TempDir dir;
  GalleryFolder folder;
  folder.folder = dir.File("d\xe9p");
  std::filesystem::create_directory(folder.folder);
  GridDescription grid;
  grid.format.width = 20;
  grid.format.height = 10;
  tools::WriteSampleGrid(folder.folder, "caf\xe9", 1, grid);
  testing::WriteFileBytes(folder.folder + "/caf\xe9.img.png", "\x89PNG\r\n\x1a\n cut short");
  folder.grids.push_back({"caf\xe9.img", GalleryStatus::kDone, "", std::nullopt, 0});
  const auto problems = WriteGalleries({folder}, 1);
  ASSERT_EQ(problems.size(), 1u);
  ASSERT_FALSE(problems[0].written);
  EXPECT_NE(problems[0].problem.find("the picture '" + folder.folder +
                                     "/caf\xe9.img.png' does not read: "),
            std::string::npos)
      << problems[0].problem;
  EXPECT_FALSE(testing::FileExists(folder.folder + "/" + kGalleryPage));
}

}  // namespace
}  // namespace tavrel
