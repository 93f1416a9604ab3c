// The viewer's read-out over every kind of picture tavrel-batch writes: each pixel's text, as
// the probe tells it once told of the picture, against GDAL's reading of the grid (its IDRISI
// driver, which reads the header itself), and blind exactly where the picture has a legend, as
// the pictures themselves show it: where a picture differs from the same map painted without
// a legend.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_command.h"
#include "batch/batch_run.h"
#include "platform/file_system.h"
#include "png/png_binding.h"
#include "testing/temp_dir.h"
#include "view/cell_probe.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

constexpr int kWidth = 170, kHeight = 110;
constexpr int kNoData = -9999;

enum class Kind { kInteger, kReal };

// Cell (x, y)'s value: integers 1 to 299, or reals 0.5 to 100.25 in quarters; no data on a
// scatter of cells.
double CellValue(Kind kind, int x, int y) {
  if ((x * 3 + y * 5) % 23 == 0) return kNoData;
  if (kind == Kind::kInteger) return 1 + (x * 7 + y * 13 + (x * y) % 17) % 299;
  return 0.5 + ((x * 7 + y * 13) % 400) * 0.25;
}

// The grid as IDRISI writes it: its samples, and a header both Tavrel and GDAL read.
void WriteGrid(const std::string& folder, const std::string& stem, Kind kind) {
  std::string samples;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double v = CellValue(kind, x, y);
      if (kind == Kind::kInteger) {
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        samples += static_cast<char>(u & 0xFF);
        samples += static_cast<char>(u >> 8);
      } else {
        const float f = static_cast<float>(v);
        samples.append(reinterpret_cast<const char*>(&f), 4);  // little-endian here
      }
    }
  }
  WriteFileBytes(folder + "/" + stem + ".img", samples);
  WriteFileBytes(folder + "/" + stem + ".doc",
                 std::string("file format : IDRISI Raster A.1\r\n"
                             "file title  : probe\r\n"
                             "data type   : ") +
                     (kind == Kind::kInteger ? "integer" : "real") +
                     "\r\n"
                     "file type   : binary\r\n"
                     "columns     : 170\r\n"
                     "rows        : 110\r\n"
                     "ref. system : plane\r\n"
                     "ref. units  : m\r\n"
                     "unit dist.  : 1\r\n"
                     "min. X      : 1000\r\n"
                     "max. X      : 6100\r\n"
                     "min. Y      : 5000\r\n"
                     "max. Y      : 8300\r\n"
                     "pos'n error : unknown\r\n"
                     "resolution  : 30\r\n" +
                     (kind == Kind::kInteger ? "min. value  : 1\r\nmax. value  : 299\r\n"
                                             : "min. value  : 0\r\nmax. value  : 101\r\n") +
                     "value units : m\r\n"
                     "flag value  : -9999\r\n"
                     "flag def'n  : missing data\r\n");
}

// Every cell's value as GDAL reads the grid (row after row), NaN for no data; empty when GDAL's
// Python binding is missing.
std::vector<double> GdalValues(Kind kind) {
  TempDir dir;
  WriteGrid(dir.path(), "g", kind);
  // GDAL's IDRISI driver reads a ".rst" grid and its ".rdc" header.
  std::rename(dir.File("g.img").c_str(), dir.File("g.rst").c_str());
  std::rename(dir.File("g.doc").c_str(), dir.File("g.rdc").c_str());
  const std::string command =
      "/usr/bin/python3 -c 'import sys\nfrom osgeo import gdal\n"
      "grid = gdal.Open(sys.argv[1])\nband = grid.GetRasterBand(1)\nnone = band.GetNoDataValue()\n"
      "for v in band.ReadAsArray().ravel(): print(\"nan\" if v == none else repr(float(v)))' " +
      dir.File("g.rst") + " 2>/dev/null";
  std::vector<double> values;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return values;
  char line[64];
  while (std::fgets(line, sizeof line, pipe)) values.push_back(std::strtod(line, nullptr));
  ::pclose(pipe);
  return values;
}

struct Case {
  const char* name;
  Kind kind;
  // tavrel-batch's options; "{colors}" stands for a colour file's path.
  std::vector<std::string> args;
};

// A legend of each style with each title, range, stretch and shade; a colour file's table,
// which covers its top, of an odd and an even number of values; a class legend.
const Case kCases[] = {
    {"classic", Kind::kInteger, {}},
    {"classic, a title", Kind::kInteger, {"--title", "Heights in {units}"}},
    {"classic, a title beyond the legend's face", Kind::kInteger, {"--title", "Höhen über NN"}},
    {"classic, given range", Kind::kInteger, {"--range", "50,250"}},
    {"classic, own range", Kind::kInteger, {"--auto-range"}},
    {"classic, percentiles", Kind::kInteger, {"--percentile", "2,98"}},
    {"classic, symmetric", Kind::kInteger, {"--symmetric"}},
    {"classic, log stretch", Kind::kInteger, {"--stretch", "log"}},
    {"classic, square-root stretch", Kind::kInteger, {"--stretch", "sqrt", "--ramp", "viridis"}},
    {"classic, shaded", Kind::kInteger, {"--hillshade"}},
    {"the shade alone, without a legend", Kind::kInteger, {"--hillshade-only"}},
    {"classic, transparent no data", Kind::kInteger, {"--nodata-color", "transparent"}},
    {"classic, real values", Kind::kReal, {"--real-values"}},
    {"classic, real values, own range", Kind::kReal, {"--real-values", "--auto-range"}},
    {"classic, colour file, odd count",
     Kind::kInteger,
     {"--color-file", "{colors}", "--range", "10,151"}},
    {"classic, colour file, even count",
     Kind::kInteger,
     {"--color-file", "{colors}", "--range", "10,150"}},
    {"bar", Kind::kInteger, {"--legend", "bar"}},
    {"bar, a title", Kind::kInteger, {"--legend", "bar", "--title", "Heights in {units}"}},
    {"bar, log stretch, shaded",
     Kind::kInteger,
     {"--legend", "bar", "--stretch", "log", "--hillshade"}},
    {"bar, real values, percentiles",
     Kind::kReal,
     {"--legend", "bar", "--real-values", "--percentile", "5,95"}},
    {"bar, colour file", Kind::kInteger, {"--legend", "bar", "--color-file", "{colors}"}},
    {"bar, classes", Kind::kInteger, {"--legend", "bar", "--color-file", "{colors}", "--nearest"}},
    {"none", Kind::kInteger, {"--legend", "none"}},
    {"none, shaded, square-root stretch",
     Kind::kInteger,
     {"--legend", "none", "--hillshade", "--stretch", "sqrt"}},
    {"none, real values", Kind::kReal, {"--legend", "none", "--real-values"}},
};

class PictureProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadPngLibrary(kPngLibraryName)); }
  void TearDown() override { FreePngLibrary(); }

  // Converts a new folder holding the grid of `kind` with `args` (colour files of `colors`),
  // in tavrel-batch's own way; returns the folder.
  std::string Convert(Kind kind, std::vector<std::string> args, const std::string& colors) {
    folders_.push_back(std::make_unique<TempDir>());
    const std::string folder = folders_.back()->path();
    WriteGrid(folder, "g", kind);
    for (std::string& arg : args) {
      if (arg == "{colors}") {
        arg = folder + "/colors.txt";
        WriteFileBytes(arg, colors);
      }
    }
    args.push_back(folder);
    std::ostringstream err;
    const BatchConsole console{err, false, 80, [] { return 0; }, 1};
    EXPECT_EQ(RunBatch(ParseBatchOptions(args), console), kExitConverted) << err.str();
    return folder;
  }

  // Gives `probe` the picture of `folder`'s grid, `picture` as decoded.
  static void ShowPicture(CellProbe& probe, const std::string& folder, const QImage& picture) {
    probe.SetPicture(picture.width(), picture.height(), FileModifiedNs(folder + "/g.img.png"),
                     [&picture](int x, int y) {
                       const QRgb p = picture.pixel(x, y);
                       return RGB(qRed(p), qGreen(p), qBlue(p));
                     });
  }

  std::vector<std::unique_ptr<TempDir>> folders_;
};

// Two colour files with labels: the same values, other colours.
constexpr const char* kColors[] = {
    "0 200 30 30 255 low\n100 250 220 0 255 middle\n200 20 120 20 255 high\n300 0 0 160 255 top\n",
    "0 10 90 200 255 low\n100 90 10 150 255 middle\n200 230 130 60 255 high\n300 60 60 60 255 "
    "top\n",
};

TEST_F(PictureProbeTest, TellsEveryCellAsGdalReadsItAndNothingOverTheLegend) {
  const std::vector<double> integers = GdalValues(Kind::kInteger);
  const std::vector<double> reals = GdalValues(Kind::kReal);
  if (integers.empty() || reals.empty()) GTEST_SKIP() << "GDAL's Python binding is missing";
  ASSERT_EQ(integers.size(), std::size_t(kWidth * kHeight));
  ASSERT_EQ(reals.size(), std::size_t(kWidth * kHeight));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool colour_file = std::find(c.args.begin(), c.args.end(), "{colors}") != c.args.end();
    // The same map without a legend, and both again in other colours.
    std::vector<std::string> plain = c.args, other = c.args;
    const auto style = std::find(plain.begin(), plain.end(), "--legend");
    if (style != plain.end()) plain.erase(style, style + 2);
    plain.insert(plain.end(), {"--legend", "none"});
    std::vector<std::string> other_plain = plain;
    if (!colour_file) {
      other.push_back("--reverse");
      other_plain.push_back("--reverse");
    }
    const std::string folder = Convert(c.kind, c.args, kColors[0]);
    const QImage picture(QString::fromStdString(folder + "/g.img.png"));
    const QImage map(QString::fromStdString(Convert(c.kind, plain, kColors[0]) + "/g.img.png"));
    const QImage other_picture(
        QString::fromStdString(Convert(c.kind, other, kColors[1]) + "/g.img.png"));
    const QImage other_map(
        QString::fromStdString(Convert(c.kind, other_plain, kColors[1]) + "/g.img.png"));
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(map.size(), QSize(kWidth, kHeight));
    ASSERT_EQ(other_picture.size(), picture.size());
    // The legend's pixels: beyond the map, or not the map's colour in either painting.
    const auto legend = [&](int x, int y) {
      return x >= kWidth || y >= kHeight || picture.pixel(x, y) != map.pixel(x, y) ||
             other_picture.pixel(x, y) != other_map.pixel(x, y);
    };
    QRect legend_box;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (legend(x, y)) legend_box |= QRect(x, y, 1, 1);
      }
    }

    CellProbe probe(folder + "/g.img");
    ShowPicture(probe, folder, picture);
    EXPECT_EQ(probe.picture_note(), "");
    // Only a class legend's margin is not measured from the files.
    EXPECT_EQ(probe.layout().Fit(picture.width(), picture.height()),
              std::string(c.name).ends_with("classes") ? PictureFit::kMargin : PictureFit::kExact);
    const std::vector<double>& gdal = c.kind == Kind::kInteger ? integers : reals;
    int blind = 0, wrong = 0;
    for (int y = 0; y < picture.height() && wrong < 10; ++y) {
      for (int x = 0; x < picture.width() && wrong < 10; ++x) {
        const std::string text = probe.TextAt(x, y);
        if (text.empty()) {
          // Blind only over the legend: a pixel the map shows in its own colour may still be
          // the legend's where both are alike (its frame over a cell of its colour).
          ++blind;
          if (!legend_box.contains(x, y)) ++wrong, ADD_FAILURE() << "blind at " << x << "," << y;
          continue;
        }
        if (legend(x, y)) ++wrong, ADD_FAILURE() << "'" << text << "' over the legend";
        int column = -1, row = -1;
        std::sscanf(text.c_str(), "column %d, row %d |", &column, &row);
        if (column != x || row != y) ++wrong, ADD_FAILURE() << "'" << text << "' at " << x;
        const std::string value = text.substr(text.rfind(" | ") + 3);
        const double want = gdal[std::size_t(y) * kWidth + std::size_t(x)];
        const bool same = std::isnan(want)
                              ? value == "no data"
                              : static_cast<float>(std::strtod(value.c_str(), nullptr)) ==
                                    static_cast<float>(want);
        if (!same) ++wrong, ADD_FAILURE() << "'" << text << "', GDAL reads " << want;
      }
    }
    if (legend_box.isEmpty()) {
      EXPECT_EQ(blind, 0);
    } else {
      EXPECT_GT(blind, 1000);
    }
  }
}

// Sets the modification time of `path` `seconds` from now.
void Touch(const std::string& path, int seconds) {
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  const struct utimbuf times { status.st_atime, ::time(nullptr) + seconds };
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// A picture painted at a scale below a map title: each block of scale x scale pixels below the
// title's rows tells its cell, the title's rows and the margin none, in every legend style.
TEST_F(PictureProbeTest, TellsTheCellOfEachBlockOfAScaledPictureBelowItsTitle) {
  constexpr int kScale = 3;
  const struct {
    const char* name;
    std::vector<std::string> args;
  } kScaled[] = {
      {"no legend", {"--legend", "none"}},
      {"colour bar", {"--legend", "bar", "--title", "Height ({units})"}},
      {"classic legend", {"--title", "Height"}},
  };
  for (const auto& c : kScaled) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--scale", std::to_string(kScale), "--map-title", "Survey"});
    const std::string folder = Convert(Kind::kInteger, args, "");
    const QImage picture(QString::fromStdString(folder + "/g.img.png"));
    ASSERT_FALSE(picture.isNull());
    // The title's rows: those the picture has more than the one without it.
    std::vector<std::string> untitled = c.args;
    untitled.insert(untitled.end(), {"--scale", std::to_string(kScale)});
    const QImage plain(
        QString::fromStdString(Convert(Kind::kInteger, untitled, "") + "/g.img.png"));
    const int top = picture.height() - plain.height();
    ASSERT_GT(top, 0);
    CellProbe probe(folder + "/g.img");
    ShowPicture(probe, folder, picture);
    EXPECT_EQ(probe.picture_note(), "");
    EXPECT_EQ(probe.layout().Fit(picture.width(), picture.height()), PictureFit::kExact);
    int told = 0, wrong = 0;
    for (int y = 0; y < picture.height() && wrong < 10; y += 2) {
      for (int x = 0; x < picture.width() && wrong < 10; x += 2) {
        const std::string text = probe.TextAt(x, y);
        const bool map = x < kWidth * kScale && y >= top && y < top + kHeight * kScale;
        if (!map) {
          if (!text.empty())
            ++wrong, ADD_FAILURE() << "'" << text << "' off the map at " << x << "," << y;
          continue;
        }
        if (text.empty()) continue;  // the classic legend's
        ++told;
        int column = -1, row = -1;
        std::sscanf(text.c_str(), "column %d, row %d |", &column, &row);
        if (column != x / kScale || row != (y - top) / kScale) {
          ++wrong, ADD_FAILURE() << "'" << text << "' at " << x << "," << y;
        }
      }
    }
    EXPECT_GT(told, kWidth * kHeight * kScale * kScale / 4 / 4);  // a classic legend covers some
  }
}

TEST_F(PictureProbeTest, SaysWhatIsWrongWithTheGridOrItsPicture) {
  const std::string folder = Convert(Kind::kInteger, {"--legend", "bar"}, "");
  const std::string grid = folder + "/g.img";
  const QImage picture(QString::fromStdString(grid + ".png"));
  const auto told = [&](int x, int y) {
    CellProbe probe(grid);
    probe.SetPicture(picture.width(), picture.height(), FileModifiedNs(grid + ".png"));
    return std::make_pair(probe.TextAt(x, y), probe.picture_note());
  };
  const std::string cell = told(3, 2).first;
  EXPECT_EQ(cell.substr(0, 18), "column 3, row 2 | ");
  EXPECT_EQ(told(3, 2).second, "");

  // A picture older than its grid, or than its header: its cells still tell the grid's values.
  const std::string older =
      "The picture is older than the grid or its header: convert the grid again.";
  {
    const CellProbe before(grid);
    Touch(grid, 5);
    EXPECT_TRUE(before.InputsChanged());
  }
  EXPECT_EQ(told(3, 2), std::make_pair(cell, older));
  Touch(grid, -5);
  Touch(folder + "/g.doc", 5);
  EXPECT_EQ(told(3, 2), std::make_pair(cell, older));

  // A header that gives another size now: no cell is the picture's.
  std::string header = testing::ReadFileBytes(folder + "/g.doc");
  header.replace(header.find("columns     : 170"), 17, "columns     : 171");
  WriteFileBytes(folder + "/g.doc", header);
  EXPECT_EQ(told(3, 2).first,
            "The picture is not of the size the grid's header gives now: convert the grid again.");

  // No header at all, with a picture and without one.
  ASSERT_EQ(std::remove((folder + "/g.doc").c_str()), 0);
  EXPECT_EQ(told(3, 2).first, "g.img has no header (g.doc beside it): its cells cannot be read.");
  EXPECT_EQ(CellProbe(grid).NoPictureNote(),
            "g.img has no header (g.doc beside it) and no picture: give it a header and convert "
            "its folder.");
  WriteGrid(folder, "h", Kind::kInteger);
  EXPECT_EQ(CellProbe(folder + "/h.img").NoPictureNote(),
            "h.img has no picture yet: convert its folder first.");
}

// A grid whose name, and its folder's, are not text: found by its bytes, named with escapes.
TEST_F(PictureProbeTest, ReadsAGridWhoseNameIsNotText) {
  TempDir dir;
  const std::string folder = dir.File("d\xE9p");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  WriteGrid(folder, "caf\xE9", Kind::kInteger);
  EXPECT_EQ(CellProbe(folder + "/caf\xE9.img").NoPictureNote(),
            "caf\\xE9.img has no picture yet: convert its folder first.");
  std::ostringstream err;
  const BatchConsole console{err, false, 80, [] { return 0; }, 1};
  ASSERT_EQ(RunBatch(ParseBatchOptions({"--legend", "none", folder}), console), kExitConverted)
      << err.str();
  CellProbe probe(folder + "/caf\xE9.img");
  probe.SetPicture(kWidth, kHeight, FileModifiedNs(folder + "/caf\xE9.img.png"));
  EXPECT_EQ(probe.TextAt(0, 110 - 1).substr(0, 21), "column 0, row 109 | X");
  EXPECT_EQ(probe.TextAt(0, 109).substr(probe.TextAt(0, 109).rfind(" | ") + 3),
            std::to_string(int(CellValue(Kind::kInteger, 0, 109))) + " m");  // the header's units
  EXPECT_TRUE(probe.NoPictureNote().starts_with("caf\\xE9.img"));
}

}  // namespace
}  // namespace tavrel
