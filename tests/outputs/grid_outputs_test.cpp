#include "outputs/grid_outputs.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "platform/errors.h"
#include "png/png_binding.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;

// A picture of known rows (red from the column, green from the row) that counts its passes and
// can fail half way, as a grid read by bands that changes does.
class CountedPicture : public PictureSource {
 public:
  CountedPicture(int width, int height, bool fail, bool banded = true)
      : width_(width), height_(height), fail_(fail), banded_(banded) {}
  bool banded() const override { return banded_; }
  void Pass(std::span<RowSink* const> sinks) override {
    ++passes;
    std::vector<Pixel> row(static_cast<std::size_t>(width_));
    for (int y = 0; y < height_; ++y) {
      if (fail_ && y == height_ / 2) throw IoError(kFileChanged);
      for (int x = 0; x < width_; ++x) row[std::size_t(x)] = Expected(x, y);
      const Pixel* rows = row.data();
      for (RowSink* sink : sinks) sink->AddRows(&rows, 1);
    }
  }
  static Pixel Expected(int x, int y) {
    return 0xFF000000u | Pixel(x % 256) << 16 | Pixel(y % 256) << 8 | 0x40;
  }
  int passes = 0;

 private:
  int width_, height_;
  bool fail_;
  bool banded_;
};

// What an extra sink found: the rows it got, how many of them were not the picture's, and what
// the PNG's encoder handed it.
struct Record {
  int rows = 0;
  int wrong = 0;
  std::vector<std::vector<std::uint8_t>> taken;
};

// An extra sink that keeps its record in `record`, asking for the PNG's image data when
// `wants_data`.
class RecordingSink : public ExtraSink {
 public:
  RecordingSink(Record& record, bool wants_data) : record_(record) {
    if (wants_data) {
      request_.take = [&record](std::vector<std::uint8_t> stream, int, const StreamTail&) {
        record.taken.push_back(std::move(stream));
      };
    }
  }
  void AddRows(const Pixel* const* rows, int count) override {
    for (int y = 0; y < count; ++y, ++record_.rows) {
      if (rows[y][7] != CountedPicture::Expected(7, record_.rows)) ++record_.wrong;
    }
  }
  const ImageDataRequest* wanted_image_data() const override {
    return request_.take ? &request_ : nullptr;
  }

 private:
  Record& record_;
  ImageDataRequest request_;
};

// The data of the IDAT chunks of the PNG `bytes`, one after the other.
std::string ImageDataChunks(const std::string& bytes) {
  std::string data;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(bytes[at + i])); };
    const std::size_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (bytes.compare(at + 4, 4, "IDAT") == 0) data += bytes.substr(at + 8, length);
    at += 12 + length;
  }
  return data;
}

// Every output made from rows is fed by the same single pass, whatever the encoder; a pass that
// throws is the grid's failure and leaves nothing in place.
TEST(WriteGridOutputs, FeedsEveryRowOutputFromOnePassAndKeepsNothingOfAFailedOne) {
  ASSERT_TRUE(LoadPngLibrary(kPngLibraryName));
  for (const PngCompression mode :
       {PngCompression::kDefault, PngCompression::kFast, PngCompression::kSmall}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TempDir dir;
    const std::string grid_path = dir.File("g.img");
    RenderedGrid grid;
    grid.width = 300;
    grid.height = 200;
    auto picture = std::make_unique<CountedPicture>(grid.width, grid.height, false);
    CountedPicture& counted = *picture;
    grid.picture = std::move(picture);
    const OutputSettings output{mode, 32};
    const GridOutputs written = WriteGridOutputs(grid_path, grid, output);
    ASSERT_TRUE(written.written) << written.failed;
    EXPECT_EQ(counted.passes, 1);
    const QImage png(QString::fromStdString(grid_path + ".png"));
    ASSERT_EQ(png.size(), QSize(300, 200));
    for (const auto& [x, y] : {std::pair{0, 0}, {299, 0}, {17, 133}, {299, 199}}) {
      EXPECT_EQ(png.pixel(x, y), CountedPicture::Expected(x, y) | 0xFF000000u) << x << "," << y;
    }
    EXPECT_EQ(QImage(QString::fromStdString(grid_path + ".thumb.png")).size(), QSize(32, 21));

    RenderedGrid failing;
    failing.width = 300;
    failing.height = 200;
    failing.picture = std::make_unique<CountedPicture>(300, 200, true);
    const std::string other = dir.File("h.img");
    EXPECT_THROW(WriteGridOutputs(other, failing, output), IoError);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      ++files;
      EXPECT_TRUE(entry.path().filename().string().starts_with("g.img")) << entry.path();
    }
    EXPECT_EQ(files, 3u);  // g.img's picture, thumbnail and settings record
  }
  FreePngLibrary();
}

// Extra sinks get the grid's one pass with its outputs; one that asks for the PNG's image data
// gets the PNG's own IDAT data once, when the encoder keeps it (fast truecolour, held whole),
// and nothing otherwise. The files are what they are without extra sinks.
TEST(WriteGridOutputs, ExtraSinksShareThePassAndTakeThePngsImageDataWhereItIsKept) {
  ASSERT_TRUE(LoadPngLibrary(kPngLibraryName));
  struct Case {
    const char* name;
    PngCompression mode;
    bool banded;
    bool handed;
  };
  const Case cases[] = {
      {"fast, whole", PngCompression::kFast, false, true},
      {"fast, streamed", PngCompression::kFast, true, false},
      {"default", PngCompression::kDefault, false, false},
      {"small", PngCompression::kSmall, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto grid_of = [&] {
      RenderedGrid grid;
      grid.width = 300;
      grid.height = 200;
      grid.picture = std::make_unique<CountedPicture>(300, 200, false, c.banded);
      return grid;
    };
    RenderedGrid plain = grid_of();
    ASSERT_TRUE(WriteGridOutputs(dir.File("plain.img"), plain, OutputSettings{c.mode, 32}));

    RenderedGrid grid = grid_of();
    Record records[2];
    OutputSettings output{c.mode, 32};
    for (int i = 0; i < 2; ++i) {
      output.extra_sinks.push_back([&records, i](int width, int height, bool alpha) {
        EXPECT_EQ(width, 300);
        EXPECT_EQ(height, 200);
        EXPECT_FALSE(alpha);
        return std::make_unique<RecordingSink>(records[i], /*wants_data=*/i == 1);
      });
    }
    auto& counted = static_cast<CountedPicture&>(*grid.picture);
    ASSERT_TRUE(WriteGridOutputs(dir.File("g.img"), grid, output));
    EXPECT_EQ(counted.passes, 1);
    for (const Record& record : records) {
      EXPECT_EQ(record.rows, 200);
      EXPECT_EQ(record.wrong, 0);
    }
    const std::string png = testing::ReadFileBytes(dir.File("g.img.png"));
    EXPECT_TRUE(png == testing::ReadFileBytes(dir.File("plain.img.png")));
    EXPECT_TRUE(records[0].taken.empty());
    ASSERT_EQ(records[1].taken.size(), c.handed ? 1u : 0u);
    if (c.handed) {
      const std::vector<std::uint8_t>& data = records[1].taken[0];
      EXPECT_TRUE(std::string(data.begin(), data.end()) == ImageDataChunks(png));
    }
  }
  FreePngLibrary();
}

}  // namespace
}  // namespace tavrel
