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
  CountedPicture(int width, int height, bool fail) : width_(width), height_(height), fail_(fail) {}
  bool banded() const override { return true; }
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
};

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

}  // namespace
}  // namespace tavrel
