#include "steps/window_conversion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "draw/bitmap.h"
#include "outputs/color_table_file.h"
#include "outputs/grid_outputs.h"
#include "platform/errors.h"
#include "png/png_binding.h"
#include "render/color_file.h"
#include "render/grid_renderer.h"
#include "render/grid_stream.h"
#include "render/legend.h"
#include "render/named_ramps.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

const ColorPair kRedToGreen = {255, 0, 0, 0, 128, 0};

// A grid of no-data cells in which a test sets the samples it cares about.
class Grid {
 public:
  Grid() : samples_(std::size_t{GridWidth} * GridHeight, NoDataValue) {}
  void Set(int x, int y, std::int16_t v) { samples_[std::size_t(y) * GridWidth + x] = v; }
  // The file's bytes, little-endian, cut to `bytes` when given.
  std::string Bytes(std::size_t bytes = SIZE_MAX) const {
    std::string out;
    for (const std::int16_t s : samples_) {
      out += static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF);
      out += static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
    }
    return out.substr(0, bytes);
  }

 private:
  std::vector<std::int16_t> samples_;
};

class GridRendererTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadPngLibrary(kPngLibraryName)); }
  void TearDown() override { FreePngLibrary(); }

  std::string WriteGrid(const Grid& grid, std::size_t bytes = SIZE_MAX) {
    WriteFileBytes(path_, grid.Bytes(bytes));
    return path_;
  }
  // A grid whose only valid sample is 50, at the top left.
  void WriteOneSampleGrid() {
    Grid grid;
    grid.Set(0, 0, 50);
    WriteGrid(grid);
  }
  QImage Png() const { return QImage(QString::fromStdString(path_ + ".png")); }
  static ColorValue At(const QImage& image, int x, int y) {
    return ColorFromPixel(image.pixel(x, y));
  }
  static bool AllWhite(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (At(image, x, y) != kWhite) return false;
      }
    }
    return true;
  }

  TempDir dir_;
  std::string path_ = dir_.File("a.img");
};

TEST_F(GridRendererTest, PaintsThroughTheRampWithClampingRowZeroOnTop) {
  Grid grid;
  const std::int16_t row0[] = {-5, 0, 119, 120, 500, -300};  // range -5..120
  for (int x = 0; x < 6; ++x) grid.Set(x, 0, row0[x]);
  grid.Set(0, 1449, 60);
  WriteGrid(grid);

  ASSERT_TRUE(RenderGridFile(path_, -5, 120, kRedToGreen));

  const ColorTable table = MakeColorRamp(-5, 120, kRedToGreen);
  const QImage png = Png();
  ASSERT_EQ(png.width(), GridWidth);
  ASSERT_EQ(png.height(), GridHeight);
  EXPECT_EQ(At(png, 0, 0), table.Entry(0));  // range min: entry 0, one step from red
  EXPECT_NE(At(png, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(At(png, 1, 0), table.Entry(5));
  EXPECT_EQ(At(png, 2, 0), table.Entry(124));
  EXPECT_EQ(At(png, 3, 0), RGB(0, 128, 0));      // range max: the last entry, the end colour
  EXPECT_EQ(At(png, 4, 0), RGB(0, 128, 0));      // above it: clamped
  EXPECT_EQ(At(png, 5, 0), table.Entry(0));      // below the range: entry 0
  EXPECT_EQ(At(png, 6, 0), kWhite);              // no data
  EXPECT_EQ(At(png, 0, 1449), table.Entry(65));  // the file's last row is the image's bottom
  // Beside the grid: a.img.colors, not a.colors; a.img.png, not a.png.
  EXPECT_TRUE(FileExists(path_ + ".colors"));
  EXPECT_FALSE(FileExists(dir_.File("a.png")));
  EXPECT_EQ(ReadFileBytes(path_ + ".colors").substr(0, 15), "-5 = #FD0100\r\n-");
}

TEST_F(GridRendererTest, AutoRangeUsesTheGridsOwnExtremes) {
  Grid grid;
  grid.Set(10, 10, -20);
  grid.Set(11, 10, 79);
  grid.Set(12, 10, 80);
  WriteGrid(grid);
  ASSERT_TRUE(RenderGridFile(path_, AutoRangeValue, -AutoRangeValue, kRedToGreen));
  const QImage png = Png();
  EXPECT_EQ(At(png, 11, 10), RGB(0, 128, 0));
  EXPECT_EQ(At(png, 12, 10), RGB(0, 128, 0));
  const std::string colors = ReadFileBytes(path_ + ".colors");
  EXPECT_EQ(colors.substr(0, 5), "-20 =");
  EXPECT_NE(colors.find("\r\n79 = #008000\r\n"), std::string::npos);
  EXPECT_EQ(colors.size() - colors.rfind("79 = "), 14u);  // 79 is the last line
}

TEST_F(GridRendererTest, GridsThatCannotBeReadGiveAWhitePng) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::int32_t min, max;
  };
  Grid one_valued;
  one_valued.Set(5, 5, 42);
  one_valued.Set(6, 5, 42);
  const Case kCases[] = {
      {"missing grid", [] {}, -5, 120},
      {"empty grid", [&] { WriteFileBytes(path_, ""); }, -5, 120},
      {"named pipe", [&] { ::mkfifo(path_.c_str(), 0644); }, -5, 120},
      {"one-valued grid under the auto range", [&] { WriteGrid(one_valued); }, AutoRangeValue,
       -AutoRangeValue},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ::unlink(path_.c_str());
    ::unlink((path_ + ".colors").c_str());
    c.prepare();
    EXPECT_TRUE(RenderGridFile(path_, c.min, c.max, kRedToGreen));
    EXPECT_TRUE(AllWhite(Png()));
    EXPECT_FALSE(FileExists(path_ + ".colors"));
  }
}

TEST_F(GridRendererTest, GridHeldByAnotherOpenerIsNotRead) {
  WriteOneSampleGrid();
  const int fd = ::open(path_.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(RenderGridFile(path_, 0, 100, kRedToGreen));
  ::close(fd);
  EXPECT_TRUE(AllWhite(Png()));
  EXPECT_FALSE(FileExists(path_ + ".colors"));
}

TEST_F(GridRendererTest, ColorTableThatCannotBeCreatedStopsBeforeThePng) {
  WriteOneSampleGrid();
  ::mkdir((path_ + ".colors").c_str(), 0755);
  EXPECT_THROW(RenderGridFile(path_, 0, 100, kRedToGreen), IoError);
  EXPECT_FALSE(FileExists(path_ + ".png"));
  // Everything was released: the grid can be locked and converted again.
  ::rmdir((path_ + ".colors").c_str());
  EXPECT_TRUE(RenderGridFile(path_, 0, 100, kRedToGreen));
}

TEST_F(GridRendererTest, ShortGridUsesTheSamplesItHasAndLeavesTheRestWhite) {
  Grid grid;
  for (int x = 0; x < GridWidth; ++x) {
    grid.Set(x, 0, 10);
    grid.Set(x, 1, 10);
  }
  WriteGrid(grid, GridWidth * 2 + 7);  // row 0, and three and a half samples of row 1
  ASSERT_TRUE(RenderGridFile(path_, 0, 100, kRedToGreen));
  const QImage png = Png();
  EXPECT_NE(At(png, GridWidth - 1, 0), kWhite);
  EXPECT_NE(At(png, 2, 1), kWhite);
  EXPECT_EQ(At(png, 3, 1), kWhite);
  EXPECT_EQ(At(png, 700, 700), kWhite);
}

// A file far shorter than its header describes: fewer than half of the samples, and more than
// a standard grid's 2,001,000 samples missing. The sizes below are worked out by hand.
// The window paints a picture whole on its UI thread: one of more than 1 GB (4 bytes a pixel)
// is refused before the grid is opened, and so is a file far shorter than its header.
TEST_F(GridRendererTest, TheWindowRefusesHugePicturesAndFarShortFilesBeforeAnyWork) {
  const auto described = [](int width, int height) {
    GridDescription description;
    description.format.width = width;
    description.format.height = height;
    return description;
  };
  const struct {
    const char* name;
    GridDescription description;
    std::string bytes;
    std::vector<std::string> message;  // parts the message holds
  } kCases[] = {
      // 16000 x 16000 x 4 = 1,024,000,000 bytes; 20000 x 20000 x 4 = 1.6 GB.
      {"16000 x 16000",
       described(16000, 16000),
       "",
       {"16000 x 16000 pixels, 1.02 GB", "tavrel-batch"}},
      {"20000 x 20000",
       described(20000, 20000),
       "",
       {"20000 x 20000 pixels, 1.6 GB", "tavrel-batch"}},
      {"2000 x 2000 in 1,000 bytes",
       described(2000, 2000),
       std::string(1000, '\0'),
       {"1000 bytes", "8000000 bytes", "2000 x 2000 samples"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ::unlink(path_.c_str());
    if (!c.bytes.empty()) WriteFileBytes(path_, c.bytes);
    try {
      RenderGridFile(path_, 0, 100, kRedToGreen, c.description);
      ADD_FAILURE() << "not refused";
    } catch (const GridRefusedError& error) {
      for (const std::string& part : c.message) {
        EXPECT_NE(std::string(error.what()).find(part), std::string::npos) << error.what();
      }
    }
    EXPECT_EQ(
        std::filesystem::directory_iterator(dir_.path()) == std::filesystem::directory_iterator(),
        c.bytes.empty());  // nothing written; the grid itself only when there is one
    EXPECT_FALSE(FileExists(path_ + ".png"));
    EXPECT_FALSE(FileExists(path_ + ".colors"));
  }
}

TEST_F(GridRendererTest, InvertedRangeLeavesSamplesWhiteAndTheTableEmpty) {
  WriteOneSampleGrid();
  ASSERT_TRUE(RenderGridFile(path_, 9999, -9999, kRedToGreen));
  EXPECT_TRUE(AllWhite(Png()));  // no colour for the sample, and no legend
  EXPECT_TRUE(FileExists(path_ + ".colors"));
  EXPECT_EQ(ReadFileBytes(path_ + ".colors"), "");
}

TEST_F(GridRendererTest, RangeTooWideIsRejectedBeforeAnythingIsWritten) {
  WriteOneSampleGrid();
  EXPECT_THROW(RenderGridFile(path_, -2000000000, 2000000000, kRedToGreen), RangeError);
  EXPECT_THROW(RenderGridFile(path_, 0, 1 << 29, kRedToGreen), RangeError);
  // A colour table takes it, its file would not: some 1.5 GB of lines.
  try {
    RenderGridFile(path_, 0, 100'000'000, kRedToGreen);
    ADD_FAILURE() << "no error";
  } catch (const RangeError& e) {
    EXPECT_STREQ(e.what(),
                 "The value range 0 to 100000000 is too wide for a .colors file: 100000000 lines, "
                 "at most 67108864");
  }
  EXPECT_FALSE(FileExists(path_ + ".png"));
  EXPECT_FALSE(FileExists(path_ + ".colors"));
}

TEST_F(GridRendererTest, AllNoDataWithACallersRangeStillGetsTableAndLegend) {
  WriteGrid(Grid());
  ASSERT_TRUE(RenderGridFile(path_, 0, 10, kRedToGreen));
  const QImage png = Png();
  EXPECT_EQ(At(png, 700, 700), kWhite);
  EXPECT_EQ(At(png, 5, 1448), kBlack);  // the legend's frame
  EXPECT_EQ(ReadFileBytes(path_ + ".colors").substr(0, 4), "0 = ");
}

// Every name an output is written under, hidden temporary ones included.
std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(GridRendererTest, OutputNamesThatAreLinksAreReplacedAndNothingElseIsWritten) {
  WriteOneSampleGrid();
  WriteFileBytes(dir_.File("a.doc"), "min. value  : 0\r\nmax. value  : 100\r\n");
  TempDir outside;
  WriteFileBytes(outside.File("victim"), "not ours");
  const std::string grid_bytes = ReadFileBytes(path_);
  const struct {
    const char* name;
    std::string png_target;
    std::string colors_target;
  } kLinks[] = {{"to the grid and its header", path_, dir_.File("a.doc")},
                {"to a file outside the folder", outside.File("victim"), outside.File("victim")},
                {"dangling, outside the folder", outside.File("new"), outside.File("new2")}};
  for (const auto& c : kLinks) {
    SCOPED_TRACE(c.name);
    ::unlink((path_ + ".png").c_str());
    ::unlink((path_ + ".colors").c_str());
    ASSERT_EQ(::symlink(c.png_target.c_str(), (path_ + ".png").c_str()), 0);
    ASSERT_EQ(::symlink(c.colors_target.c_str(), (path_ + ".colors").c_str()), 0);
    ASSERT_TRUE(RenderGridFile(path_, 0, 100, kRedToGreen));
    EXPECT_EQ(Png().width(), GridWidth);  // a file of its own now
    EXPECT_EQ(ReadFileBytes(path_ + ".colors").substr(0, 4), "0 = ");
    EXPECT_EQ(ReadFileBytes(path_), grid_bytes);
    EXPECT_EQ(ReadFileBytes(dir_.File("a.doc")), "min. value  : 0\r\nmax. value  : 100\r\n");
    EXPECT_EQ(ReadFileBytes(outside.File("victim")), "not ours");
    EXPECT_FALSE(FileExists(outside.File("new")));
    EXPECT_FALSE(FileExists(outside.File("new2")));
  }
}

// A file size limit stands in for a disk that fills up while the PNG is written.
TEST_F(GridRendererTest, AWriteThatFailsHalfWayKeepsTheEarlierFilesWhole) {
  Grid noise;  // random samples, so that the PNG is far larger than the colour table
  std::uint32_t state = 12345;
  for (int y = 0; y < GridHeight; ++y) {
    for (int x = 0; x < GridWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      noise.Set(x, y, static_cast<std::int16_t>(state >> 22));
    }
  }
  WriteGrid(noise);
  ASSERT_TRUE(RenderGridFile(path_, 0, 1000, kRedToGreen));
  const std::string png = ReadFileBytes(path_ + ".png");
  const std::string colors = ReadFileBytes(path_ + ".colors");
  const std::vector<std::string> names = Names(dir_);

  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit limit = old_limit;
  limit.rlim_cur = 200'000;  // the colour table fits, the PNG does not
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const bool saved = RenderGridFile(path_, -500, 1500, kRedToGreen).written;
  ::setrlimit(RLIMIT_FSIZE, &old_limit);

  EXPECT_FALSE(saved);
  EXPECT_TRUE(ReadFileBytes(path_ + ".png") == png);
  EXPECT_TRUE(ReadFileBytes(path_ + ".colors") == colors);  // not the new range's
  EXPECT_EQ(Names(dir_), names);                            // no temporary file left behind
}

// The window's conversion of a grid whose PNG name a folder holds: it says which output failed
// and why, and every earlier file stays as it was.
TEST_F(GridRendererTest, AnOutputNameThatCannotBeTakenChangesNothingAndSaysWhich) {
  WriteOneSampleGrid();
  WriteFileBytes(path_ + ".colors", "earlier colours");
  ::mkdir((path_ + ".png").c_str(), 0755);
  const std::string grid = ReadFileBytes(path_);
  const std::vector<std::string> names = Names(dir_);
  const GridOutputs saved = RenderGridFile(path_, 0, 100, kRedToGreen);
  EXPECT_FALSE(saved);
  EXPECT_EQ(saved.failed, ".png");
  EXPECT_EQ(saved.error, EISDIR);
  EXPECT_EQ(ReadFileBytes(path_ + ".colors"), "earlier colours");
  EXPECT_EQ(ReadFileBytes(path_), grid);
  EXPECT_EQ(Names(dir_), names);  // no temporary file left behind
}

// Another program rewrites the grid again and again while it is converted: each conversion
// either paints it or, having caught the change, gives the white image; none may fault.
TEST_F(GridRendererTest, AGridRewrittenDuringConversionsNeverFaults) {
  Grid grid;
  grid.Set(0, 0, 50);
  const std::string whole = grid.Bytes();
  WriteFileBytes(path_, whole);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done.load()) {
      ::truncate(path_.c_str(), 1000);
      ::truncate(path_.c_str(), static_cast<off_t>(whole.size()));
    }
  });
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(RenderGridFile(path_, 0, 100, kRedToGreen));
  done.store(true);
  writer.join();
}

// Grids of every kind, painted and compared cell by cell, outside the legend's corner, with the
// colour their values should take: rounded half to even, clamped into the table, white for no
// data.
// The banded path writes the whole-image path's files byte for byte: a legend that fits, one
// that climbs above the picture, an auto range, a short file, real samples, no table at all.
TEST_F(GridRendererTest, GridsPaintedByBandsGiveTheSameFilesAsWholeImages) {
  const struct {
    const char* name;
    GridFormat format;
    std::optional<ValueRange> range;
    std::size_t cut;      // bytes the file keeps, 0: all
    bool styled = false;  // a named ramp, transparent no data, a title, percentiles
    PngCompression compression = PngCompression::kDefault;
    LegendStyle legend = LegendStyle::kClassic;
    bool legend_file = false;
    std::optional<ShadeOptions> shade =
        std::nullopt;  // shaded relief, a row above and below a band
    // A real grid painted by its values (tavrel-batch's): over `values` (none: its own), its
    // samples v x value_scale + value_offset.
    bool by_value = false;
    std::optional<RealRange> values = std::nullopt;
    double value_scale = 1;
    double value_offset = 0;
    int scale = 1;  // each cell's pixels along a side
    std::string map_title = {};
  } kCases[] = {
      {"integer, legend inside",
       {1500, 900, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
       ValueRange{0, 300},
       0},
      {"legend above the top",
       {700, 400, SampleType::kInt16, ByteOrder::kBigEndian, -9999, SampleStorage::kBinary},
       ValueRange{-500, 2000},
       0},
      {"own range, short file",
       {1100, 1000, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
       std::nullopt,
       1100 * 2 * 700 + 13},
      {"real",
       {1300, 800, SampleType::kFloat32, ByteOrder::kLittleEndian, -1, SampleStorage::kBinary},
       ValueRange{20, 200},
       0},
      {"one value, no table",
       {1200, 900, SampleType::kUInt8, ByteOrder::kLittleEndian, {}, SampleStorage::kBinary},
       ValueRange{7, 7},
       0},
      {"styled, own percentiles, short file",
       {1100, 1000, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
       std::nullopt,
       1100 * 2 * 700 + 13,
       true},
      {"styled, title above the top",
       {1300, 300, SampleType::kFloat32, ByteOrder::kLittleEndian, -1, SampleStorage::kBinary},
       ValueRange{-300, 400},
       0,
       true},
      {"fast encoding, streamed when banded",
       {1500, 900, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
       ValueRange{0, 300},
       0,
       false,
       PngCompression::kFast},
      {"styled, a title longer than the picture is wide",
       {200, 900, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
       ValueRange{0, 300},
       0,
       true},
      {"small encoding with a thumbnail",
       {700, 400, SampleType::kInt16, ByteOrder::kBigEndian, -9999, SampleStorage::kBinary},
       ValueRange{-500, 2000},
       0,
       true,
       PngCompression::kSmall},
      // Ascii grids are decoded band by band as the file streams, the legend's rows first.
      {"ascii, styled, own percentiles",
       {1500, 900, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kAscii},
       std::nullopt,
       0,
       true},
      {"ascii real, short file",
       {1100, 1000, SampleType::kFloat32, ByteOrder::kLittleEndian, -1, SampleStorage::kAscii},
       ValueRange{0, 300},
       3'000'000},
      // A colour bar's margin right of the map, drawn a band at a time.
      {"colour bar",
       {1500, 900, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
       ValueRange{0, 300},
       0,
       false,
       PngCompression::kDefault,
       LegendStyle::kBar},
      {"colour bar, styled, triangles, its own file",
       {1300, 800, SampleType::kFloat32, ByteOrder::kLittleEndian, -1, SampleStorage::kBinary},
       std::nullopt,
       0,
       true,
       PngCompression::kDefault,
       LegendStyle::kBar,
       true},
      {"colour bar below a low wide map, short file",
       {21000, 90, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
       ValueRange{-100, 200},
       21000 * 2 * 50,
       false,
       PngCompression::kFast,
       LegendStyle::kBar},
      {"no legend, the bar in its own file",
       {700, 400, SampleType::kInt16, ByteOrder::kBigEndian, -9999, SampleStorage::kBinary},
       ValueRange{-500, 2000},
       0,
       false,
       PngCompression::kDefault,
       LegendStyle::kNone,
       true},
      {"shaded, legend inside",
       {1500, 900, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
       ValueRange{0, 300},
       0,
       false,
       PngCompression::kDefault,
       LegendStyle::kClassic,
       false,
       ShadeOptions{}},
      {"shaded real, combined overlay, short file",
       {1300, 900, SampleType::kFloat32, ByteOrder::kLittleEndian, -1, SampleStorage::kBinary},
       ValueRange{20, 200},
       1300 * 4 * 700 + 6,
       true,
       PngCompression::kFast,
       LegendStyle::kClassic,
       false,
       ShadeOptions{200, 30, 2, 3, ShadeStyle::kCombined, SlopeAlgorithm::kZevenbergenThorne,
                    ShadeBlend::kOverlay, 0.6}},
      {"shaded ascii, multidirectional soft light, colour bar",
       {1500, 900, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kAscii},
       std::nullopt,
       0,
       false,
       PngCompression::kDefault,
       LegendStyle::kBar,
       false,
       ShadeOptions{315, 45, 1, std::nullopt, ShadeStyle::kMultidirectional, SlopeAlgorithm::kHorn,
                    ShadeBlend::kSoftLight}},
      {"the shade alone, igor",
       {1200, 950, SampleType::kInt16, ByteOrder::kBigEndian, -9999, SampleStorage::kBinary},
       ValueRange{-500, 2000},
       0,
       false,
       PngCompression::kDefault,
       LegendStyle::kNone,
       false,
       ShadeOptions{90, 45, 4, std::nullopt, ShadeStyle::kIgor, SlopeAlgorithm::kHorn,
                    ShadeBlend::kHsvValue, 1, true}},
      {"real by value, a tiny range, colour bar",
       {1300, 800, SampleType::kFloat32, ByteOrder::kLittleEndian, -1, SampleStorage::kBinary},
       std::nullopt,
       0,
       false,
       PngCompression::kDefault,
       LegendStyle::kBar,
       false,
       std::nullopt,
       true,
       RealRange{-0.0022, 0.0040},
       1e-5},
      {"real by value beyond 32 bits, own percentiles about zero, shaded ascii",
       {1100, 1000, SampleType::kFloat32, ByteOrder::kLittleEndian, -1, SampleStorage::kAscii},
       std::nullopt,
       0,
       true,
       PngCompression::kDefault,
       LegendStyle::kBar,
       false,
       ShadeOptions{},
       true,
       std::nullopt,
       2e7},
      {"real by value far from zero, classic legend, shaded, short file",
       {1300, 900, SampleType::kFloat32, ByteOrder::kBigEndian, -1, SampleStorage::kBinary},
       std::nullopt,
       1300 * 4 * 700 + 6,
       false,
       PngCompression::kFast,
       LegendStyle::kClassic,
       false,
       ShadeOptions{},
       true,
       RealRange{1e6, 1e6 + 0.25},
       1e-3,
       1e6},
      // Scaled: the picture's bands cut through the cells' blocks and the legend's corner.
      {"scaled, classic legend with a title, shaded, short file",
       {500, 300, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
       ValueRange{0, 300},
       500 * 2 * 200 + 7,
       true,
       PngCompression::kDefault,
       LegendStyle::kClassic,
       false,
       ShadeOptions{},
       false,
       std::nullopt,
       1,
       0,
       3},
      {"scaled, colour bar and its own file, fast",
       {700, 400, SampleType::kFloat32, ByteOrder::kBigEndian, -1, SampleStorage::kBinary},
       std::nullopt,
       0,
       true,
       PngCompression::kFast,
       LegendStyle::kBar,
       true,
       std::nullopt,
       false,
       std::nullopt,
       1,
       0,
       2},
      {"a map title above a scaled classic legend taller than the map",
       {600, 120, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
       ValueRange{-500, 2000},
       0,
       true,
       PngCompression::kDefault,
       LegendStyle::kClassic,
       false,
       std::nullopt,
       false,
       std::nullopt,
       1,
       0,
       2,
       "A map title long enough to wrap over a map of six hundred cells, in {units}"},
      {"a map title above a colour bar, shaded, short file",
       {900, 500, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
       ValueRange{0, 300},
       900 * 2 * 300 + 5,
       false,
       PngCompression::kFast,
       LegendStyle::kBar,
       true,
       ShadeOptions{},
       false,
       std::nullopt,
       1,
       0,
       1,
       "Heights"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const GridFormat f = c.format;
    std::string bytes;
    for (std::size_t i = 0; i < f.sample_count(); ++i) {
      const int x = static_cast<int>(i % f.width);
      const int y = static_cast<int>(i / f.width);
      double v = (x * 3 + y * 2) % 251 - 20 + (f.sample_type == SampleType::kFloat32 ? 0.5 : 0);
      v = v * c.value_scale + c.value_offset;
      if ((x * 7 + y) % 97 == 0) v = f.no_data.value_or(v);
      if (f.storage == SampleStorage::kAscii) {
        // Numbers between blanks or tabs, rows ending in LF, CR LF or CR.
        char number[32];
        bytes.append(number, std::to_chars(number, number + sizeof number, v).ptr);
        bytes += x + 1 < f.width ? (x % 5 == 0 ? "\t" : " ")
                 : y % 3 == 0    ? "\n"
                 : y % 3 == 1    ? "\r\n"
                                 : "\r";
        continue;
      }
      const std::uint32_t raw = f.sample_type == SampleType::kUInt8 ? std::uint8_t(v)
                                : f.sample_type == SampleType::kInt16
                                    ? std::uint16_t(std::int16_t(v))
                                    : std::bit_cast<std::uint32_t>(float(v));
      for (std::size_t b = 0; b < f.sample_bytes(); ++b) {
        const std::size_t shift =
            f.byte_order == ByteOrder::kLittleEndian ? b : f.sample_bytes() - 1 - b;
        bytes += static_cast<char>((raw >> (8 * shift)) & 0xFF);
      }
    }
    if (c.cut) bytes.resize(c.cut);
    WriteFileBytes(dir_.File("whole.img"), bytes);
    WriteFileBytes(dir_.File("banded.img"), bytes);
    RenderSettings settings;
    settings.range = c.range;
    settings.by_value = c.by_value;
    settings.values = c.values;
    settings.ramp = LinearRamp{{255, 0, 0, 0, 128, 0}};
    settings.legend = c.legend;
    settings.scale = c.scale;
    settings.map_title = c.map_title;
    if (c.styled) {
      settings.ramp = TableRamp{FindNamedRamp("plasma"), true};
      settings.no_data = kTransparent;
      settings.own_rule = OwnRangeRule{Percentiles{5'000'000, 95'000'000}, true};
      settings.title = "A title wider than the legend's columns, in {units}";
    }
    OutputSettings output;
    output.compression = c.compression;
    if (c.compression == PngCompression::kSmall) output.thumbnail = 100;
    output.legend_file = c.legend_file;
    settings.shade = c.shade;
    const MapExtent extent{0, 100, 0, 50};
    {
      const LockedFile file = LockedFile::Open(dir_.File("whole.img"));
      const GridData grid = GridData::Read(file, f, StepsFor(f, settings));
      RenderedGrid whole = RenderGrid(grid.view(), settings, extent, "metres");
      // Painted by value, in steps other than whole values.
      if (c.by_value) {
        EXPECT_FALSE(whole.table && whole.table->scale().whole());
      }
      ASSERT_TRUE(WriteGridOutputs(dir_.File("whole.img"), whole, output).written);
    }
    RenderedGrid banded = RenderRows(
        OpenGridFile(std::make_shared<const LockedFile>(LockedFile::Open(dir_.File("banded.img"))),
                     f, StepsFor(f, settings)),
        settings, extent, "metres");
    ASSERT_TRUE(WriteGridOutputs(dir_.File("banded.img"), banded, output).written);
    if (c.legend == LegendStyle::kBar) {
      // The picture is wider than the map; the world file places the map's cells, their size
      // from the grid's columns and rows.
      // At a scale, its pixels' size.
      EXPECT_GT(QImage(QString::fromStdString(dir_.File("whole.img.png"))).width(),
                f.width * c.scale);
      const std::string world = ReadFileBytes(dir_.File("whole.img.pgw"));
      EXPECT_DOUBLE_EQ(std::stod(world), 100.0 / f.width / c.scale);
      EXPECT_DOUBLE_EQ(
          std::stod(world.substr(world.find("\n", world.find("\n", world.find("\n") + 1) + 1) + 1)),
          -50.0 / f.height / c.scale);
    }
    for (const char* suffix : {".png", ".colors", ".pgw", ".thumb.png", ".legend.png"}) {
      SCOPED_TRACE(suffix);
      const std::string whole_file = dir_.File("whole.img") + suffix;
      const std::string banded_file = dir_.File("banded.img") + suffix;
      EXPECT_EQ(FileExists(whole_file), FileExists(banded_file));
      if (!FileExists(whole_file)) continue;
      if (c.compression == PngCompression::kDefault || !std::string(suffix).ends_with(".png")) {
        EXPECT_TRUE(ReadFileBytes(whole_file) == ReadFileBytes(banded_file));
      } else {
        // Our encoder deflates a whole image at once and a banded one as it comes, and gives
        // a whole image of few colours a palette: the same pixels in other bytes.
        const QImage whole =
            QImage(QString::fromStdString(whole_file)).convertToFormat(QImage::Format_RGBA8888);
        EXPECT_FALSE(whole.isNull());
        EXPECT_TRUE(
            whole ==
            QImage(QString::fromStdString(banded_file)).convertToFormat(QImage::Format_RGBA8888));
      }
    }
  }
}

TEST_F(GridRendererTest, TransparentNoDataIsTheOnlyAlphaOfTheImage) {
  // A grid whose cells are no data where x + y is a multiple of 5, values elsewhere.
  constexpr int kWidth = 400;
  constexpr int kHeight = 300;
  std::string bytes;
  const auto no_data = [](int x, int y) { return (x + y) % 5 == 0; };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::int16_t v = no_data(x, y) ? -9999 : static_cast<std::int16_t>((x * y) % 700);
      bytes += static_cast<char>(v & 0xFF);
      bytes += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  WriteFileBytes(path_, bytes);
  const GridFormat format{
      kWidth, kHeight, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary};
  for (const bool color_file : {false, true}) {
    SCOPED_TRACE(color_file ? "colour file" : "--nodata-color transparent");
    RenderSettings settings;
    settings.range = ValueRange{0, 700};
    if (color_file) {
      settings.ramp = ColorFileRamp{
          std::make_shared<const ColorFile>(ColorFile::Parse("0 blue\n700 red\nnv 0 0 0 0\n", "c")),
          ColorFileMode::kInterpolate};
      settings.no_data = kTransparent;  // as the plan takes it from the file's nv entry
    } else {
      settings.ramp = TableRamp{FindNamedRamp("viridis"), false};
      settings.no_data = kTransparent;
    }
    {
      const LockedFile file = LockedFile::Open(path_);
      const GridData grid = GridData::Read(file, format);
      RenderedGrid rendered = RenderGrid(grid.view(), settings);
      ASSERT_TRUE(WriteGridOutputs(path_, rendered, OutputSettings{}).written);
    }
    const QImage png = Png();
    ASSERT_TRUE(png.hasAlphaChannel());
    // The legend (lower left) is opaque; everywhere else alpha is 0 exactly on no data.
    const int legend_top = LegendTopRow(kHeight, 700);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (y >= legend_top && x < 120) continue;
        ASSERT_EQ(qAlpha(png.pixel(x, y)), no_data(x, y) ? 0 : 255) << x << "," << y;
      }
    }
  }
}

TEST_F(GridRendererTest, AVeryWideRangeIsWrittenWholeWithoutAWholeTableInMemory) {
  WriteOneSampleGrid();
  ASSERT_TRUE(RenderGridFile(path_, -200000, 300000, kRedToGreen));
  const ColorTable table = MakeColorRamp(-200000, 300000, kRedToGreen);
  WriteColorTable(dir_.File("reference"), table);
  EXPECT_TRUE(ReadFileBytes(path_ + ".colors") == ReadFileBytes(dir_.File("reference.colors")));
  EXPECT_EQ(At(Png(), 0, 0), table.Entry(200050));
}

}  // namespace
}  // namespace tavrel
