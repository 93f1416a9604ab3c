#include "view/cell_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

#include "outputs/grid_outputs.h"
#include "platform/color.h"
#include "platform/locked_file.h"
#include "png/png_binding.h"
#include "render/grid_renderer.h"
#include "sample_grid.h"
#include "steps/window_conversion.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// Sample bytes written by hand, in the file's order.
std::string Int16Bytes(std::initializer_list<int> values, bool big_endian) {
  std::string bytes;
  for (const int v : values) {
    const auto u = static_cast<std::uint16_t>(v);
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    bytes += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return bytes;
}

std::string Float32Bytes(std::initializer_list<float> values, bool big_endian) {
  std::string bytes;
  for (const float v : values) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);  // this machine is little-endian
    if (big_endian) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    bytes.append(reinterpret_cast<const char*>(b), 4);
  }
  return bytes;
}

struct Cell {
  int x;
  int y;
  const char* want;
};

struct Case {
  const char* name;
  std::string header;  // the ".doc" text
  std::string grid;    // the ".img" bytes
  std::vector<Cell> cells;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<Case> Cases() {
  const std::string three_by_two = "columns : 3\r\nrows : 2\r\n";
  return {
      {"byte, no data 255",
       three_by_two + "data type : byte\r\nflag value : 255\r\n",
       std::string("\x00\x07\xFE\xFF\x80\x01", 6),
       {{0, 0, "column 0, row 0 | 0"},
        {1, 0, "column 1, row 0 | 7"},
        {2, 0, "column 2, row 0 | 254"},
        {0, 1, "column 0, row 1 | no data"},
        {1, 1, "column 1, row 1 | 128"},
        {2, 1, "column 2, row 1 | 1"}}},
      {"integer little-endian",
       three_by_two,
       Int16Bytes({812, -300, -9999, 32767, -32768, 0}, false),
       {{0, 0, "column 0, row 0 | 812"},
        {1, 0, "column 1, row 0 | -300"},
        {2, 0, "column 2, row 0 | no data"},
        {0, 1, "column 0, row 1 | 32767"},
        {1, 1, "column 1, row 1 | -32768"},
        {2, 1, "column 2, row 1 | 0"}}},
      {"integer big-endian",
       three_by_two + "byteorder : BIG_ENDIAN\r\nflag value : 0\r\n",
       Int16Bytes({812, -300, -9999, 258, 0, 1}, true),
       {{0, 0, "column 0, row 0 | 812"},
        {1, 0, "column 1, row 0 | -300"},
        {2, 0, "column 2, row 0 | -9999"},
        {0, 1, "column 0, row 1 | 258"},
        {1, 1, "column 1, row 1 | no data"},
        {2, 1, "column 2, row 1 | 1"}}},
      {"real little-endian",
       three_by_two + "data type : real\r\nflag value : -3.4e+38\r\n",
       Float32Bytes({812.25f, -0.5f, kNaN, -3.4e38f, 1e20f, 0.1f}, false),
       {{0, 0, "column 0, row 0 | 812.25"},
        {1, 0, "column 1, row 0 | -0.5"},
        {2, 0, "column 2, row 0 | no data"},
        {0, 1, "column 0, row 1 | no data"},
        {1, 1, "column 1, row 1 | 1e+20"},
        {2, 1, "column 2, row 1 | 0.1"}}},
      {"real big-endian",
       three_by_two + "data type : real\r\nbyte order : BIG_ENDIAN\r\nflag def'n : none\r\n",
       Float32Bytes({812.25f, -9999.f, 3.5e-7f, 16777216.f, -1.75f, 2.f}, true),
       {{0, 0, "column 0, row 0 | 812.25"},
        {1, 0, "column 1, row 0 | -9999"},
        {2, 0, "column 2, row 0 | 3.5e-07"},
        {0, 1, "column 0, row 1 | 16777216"},
        {1, 1, "column 1, row 1 | -1.75"},
        {2, 1, "column 2, row 1 | 2"}}},
      {"ascii real, its decimals as written",
       three_by_two + "file type : ascii\r\ndata type : real\r\n",
       "812.25 -0.125\t-9999\r\n1e3 nan 7\n",
       {{0, 0, "column 0, row 0 | 812.25"},
        {1, 0, "column 1, row 0 | -0.125"},
        {2, 0, "column 2, row 0 | no data"},
        {0, 1, "column 0, row 1 | 1000"},
        {1, 1, "column 1, row 1 | no data"},
        {2, 1, "column 2, row 1 | 7"}}},
      {"short binary file: the cells it lacks",
       three_by_two,
       Int16Bytes({1, 2, 3, 4}, false) + "\x05",
       {{0, 1, "column 0, row 1 | 4"},
        {1, 1, "column 1, row 1 | no data in the file"},
        {2, 1, "column 2, row 1 | no data in the file"}}},
      {"short ascii file: the cells it lacks",
       three_by_two + "file type : ascii\r\n",
       "1 2 3\n4",
       {{0, 1, "column 0, row 1 | 4"}, {1, 1, "column 1, row 1 | no data in the file"}}},
      {"outside the grid: nothing",
       three_by_two,
       Int16Bytes({1, 2, 3, 4, 5, 6}, false),
       {{-1, 0, ""}, {0, -1, ""}, {3, 0, ""}, {0, 2, ""}, {3, 2, ""}}},
      {"map coordinates of the corners and the centre",
       "columns : 5\r\nrows : 3\r\nmin. X : 500000\r\nmax. X : 500150\r\n"
       "min. Y : 4100000\r\nmax. Y : 4100090\r\n",
       Int16Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, false),
       {{0, 0, "column 0, row 0 | X 500015.00, Y 4100075.00 | 1"},
        {4, 0, "column 4, row 0 | X 500135.00, Y 4100075.00 | 5"},
        {0, 2, "column 0, row 2 | X 500015.00, Y 4100015.00 | 11"},
        {4, 2, "column 4, row 2 | X 500135.00, Y 4100015.00 | 15"},
        {2, 1, "column 2, row 1 | X 500075.00, Y 4100045.00 | 8"}}},
      {"the header's units follow each value, not its absence",
       three_by_two + "value units : m\r\n",
       Int16Bytes({812, -9999, 0, 1, 2, 3}, false),
       {{0, 0, "column 0, row 0 | 812 m"},
        {1, 0, "column 1, row 0 | no data"},
        {2, 0, "column 2, row 0 | 0 m"}}},
      {"an ascii grid's units, of more than one word",
       three_by_two + "file type : ascii\r\ndata type : real\r\nvalue units : mm per day\r\n",
       "0.5 -9999 2\n1",
       {{0, 0, "column 0, row 0 | 0.5 mm per day"},
        {1, 0, "column 1, row 0 | no data"},
        {1, 1, "column 1, row 1 | no data in the file"}}},
      {"map coordinates of small cells get the decimals half a cell needs",
       "columns : 2\r\nrows : 2\r\nmin. X : -10.004\r\nmax. X : -10\r\n"
       "min. Y : 45\r\nmax. Y : 45.002\r\n",
       Int16Bytes({1, 2, 3, 4}, false),
       {{0, 0, "column 0, row 0 | X -10.0030, Y 45.0015 | 1"},
        {1, 1, "column 1, row 1 | X -10.0010, Y 45.0005 | 4"}}},
  };
}

TEST(CellProbe, TellsEachCellAsItsGridHoldsIt) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.File("g.doc"), c.header);
    WriteFileBytes(dir.File("g.img"), c.grid);
    CellProbe probe(dir.File("g.img"));
    EXPECT_EQ(probe.header_note(), "");
    for (const Cell& cell : c.cells) {
      SCOPED_TRACE(std::to_string(cell.x) + "," + std::to_string(cell.y));
      EXPECT_EQ(probe.TextAt(cell.x, cell.y), cell.want);
    }
  }
}

TEST(CellProbe, ReadsTheGridAtEachCallAndTellsWhatCannotBeRead) {
  TempDir dir;
  WriteFileBytes(dir.File("g.doc"), "columns : 2\r\nrows : 1\r\nfile type : ascii\r\n");
  WriteFileBytes(dir.File("g.img"), "5 6");
  CellProbe probe(dir.File("g.img"));
  EXPECT_EQ(probe.TextAt(1, 0), "column 1, row 0 | 6");
  // Rewritten by another program: the new values (a new size, so the row is read again).
  WriteFileBytes(dir.File("g.img"), "15 16.5");
  EXPECT_EQ(probe.TextAt(1, 0), "column 1, row 0 | 16.5");
  WriteFileBytes(dir.File("g.img"), "15 x");
  EXPECT_EQ(probe.TextAt(1, 0),
            "column 1, row 0 | the grid cannot be read: 'x' at line 1, column 4 is not a number");
  ASSERT_EQ(std::remove(dir.File("g.img").c_str()), 0);
  EXPECT_EQ(probe.TextAt(0, 0), "column 0, row 0 | the grid cannot be read: File not found");
}

// An ascii grid's rows probed out of order, forwards and back past the places the probe keeps,
// then in the grid rewritten with other line lengths: each cell is its row * 10 + column,
// written with a number of decimals that changes from row to row.
TEST(CellProbe, FindsAnAsciiGridsRowsInAnyOrderAndAfterTheFileChanges) {
  constexpr int kRows = 70;
  const auto grid = [](int decimals) {
    std::string text;
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < 3; ++x) {
        char number[32];
        std::snprintf(number, sizeof number, "%.*f", (y + decimals) % 3, y * 10.0 + x);
        text += number;
        text += x < 2 ? " " : y % 2 ? "\r\n" : "\n";
      }
    }
    return text;
  };
  TempDir dir;
  WriteFileBytes(dir.File("g.doc"),
                 "columns : 3\r\nrows : 70\r\nfile type : ascii\r\ndata type : real\r\n");
  WriteFileBytes(dir.File("g.img"), grid(0));
  CellProbe probe(dir.File("g.img"));
  const int kOrder[] = {40, 3, 69, 15, 16, 17, 0, 33, 31, 48, 64, 5};
  for (const int decimals : {0, 1}) {
    if (decimals > 0) WriteFileBytes(dir.File("g.img"), grid(decimals));
    for (const int y : kOrder) {
      SCOPED_TRACE("row " + std::to_string(y) + ", rewritten " + std::to_string(decimals));
      EXPECT_EQ(probe.TextAt(2, y),
                "column 2, row " + std::to_string(y) + " | " + std::to_string(y * 10 + 2));
    }
  }
  // Past the file's last row: none of the rows it lacks.
  WriteFileBytes(dir.File("g.img"), grid(2).substr(0, grid(2).find("\n", 200)));
  EXPECT_EQ(probe.TextAt(1, 60), "column 1, row 60 | no data in the file");
  EXPECT_EQ(probe.TextAt(1, 3), "column 1, row 3 | 31");
}

TEST(CellProbe, AHeaderThatDoesNotReadIsTheNoteOfEveryCell) {
  TempDir dir;
  WriteFileBytes(dir.File("g.doc"), "columns : 0\r\n");
  WriteFileBytes(dir.File("g.img"), "ab");
  CellProbe probe(dir.File("g.img"));
  const std::string want =
      "the grid's header does not read: '0' is not a valid value for columns (a whole number "
      "from 1 to 1000000)";
  EXPECT_EQ(probe.header_note(), want);
  EXPECT_EQ(probe.TextAt(0, 0), want);
}

// What a command printed.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  ::pclose(pipe);
  return out;
}

// GDAL as the peer: the raw grid described to it by a VRT, its value and its cell of the map
// position the status bar gives, at the corners, the centre and cells between.
TEST(CellProbe, AgreesWithGdalOnEverySampleTypeAndByteOrder) {
  if (std::system("gdallocationinfo --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GDAL's gdallocationinfo is not installed";
  }
  constexpr int kWidth = 57, kHeight = 43;
  const MapExtent extent{500000, 500000 + kWidth * 30, 4100000, 4100000 + kHeight * 25};
  struct Kind {
    const char* name;
    SampleType type;
    ByteOrder order;
    std::optional<double> no_data;
    const char* gdal_type;
    int bytes;
  };
  const Kind kKinds[] = {
      {"byte", SampleType::kUInt8, ByteOrder::kLittleEndian, 255, "Byte", 1},
      {"integer little-endian", SampleType::kInt16, ByteOrder::kLittleEndian, -9999, "Int16", 2},
      {"integer big-endian", SampleType::kInt16, ByteOrder::kBigEndian, -9999, "Int16", 2},
      {"real little-endian", SampleType::kFloat32, ByteOrder::kLittleEndian, -9999, "Float32", 4},
      {"real big-endian", SampleType::kFloat32, ByteOrder::kBigEndian, std::nullopt, "Float32", 4},
  };
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    const GridDescription grid{
        {kWidth, kHeight, kind.type, kind.order, kind.no_data, SampleStorage::kBinary}, extent, {}};
    tools::WriteSampleGrid(dir.path(), "g", 4, grid);
    char vrt[1024];
    std::snprintf(vrt, sizeof vrt,
                  "<VRTDataset rasterXSize=\"%d\" rasterYSize=\"%d\">"
                  "<GeoTransform>%.17g, 30, 0, %.17g, 0, -25</GeoTransform>"
                  "<VRTRasterBand dataType=\"%s\" band=\"1\" subClass=\"VRTRawRasterBand\">"
                  "<SourceFilename relativetoVRT=\"1\">g.img</SourceFilename>"
                  "<ImageOffset>0</ImageOffset><PixelOffset>%d</PixelOffset>"
                  "<LineOffset>%d</LineOffset><ByteOrder>%s</ByteOrder>"
                  "</VRTRasterBand></VRTDataset>",
                  kWidth, kHeight, extent.min_x, extent.max_y, kind.gdal_type, kind.bytes,
                  kind.bytes * kWidth, kind.order == ByteOrder::kBigEndian ? "MSB" : "LSB");
    WriteFileBytes(dir.File("g.vrt"), vrt);
    CellProbe probe(dir.File("g.img"));
    const std::vector<QPoint> cells = {QPoint(0, 0),
                                       QPoint(kWidth - 1, 0),
                                       QPoint(0, kHeight - 1),
                                       QPoint(kWidth - 1, kHeight - 1),
                                       QPoint(kWidth / 2, kHeight / 2),
                                       QPoint(7, 31),
                                       QPoint(40, 3),
                                       QPoint(20, 20),
                                       QPoint(50, 38)};
    // Our read-out of each cell, and the cells and map positions for GDAL, a line each.
    std::vector<std::string> values;
    std::string pixels, positions;
    for (const QPoint cell : cells) {
      const std::string text = probe.TextAt(cell.x(), cell.y());
      int column = -1, row = -1;
      double x = 0, y = 0;
      char value[64] = "";
      ASSERT_EQ(std::sscanf(text.c_str(), "column %d, row %d | X %lf, Y %lf | %63[^\n]", &column,
                            &row, &x, &y, value),
                5)
          << text;
      EXPECT_EQ(QPoint(column, row), cell) << text;
      values.push_back(value);
      pixels += std::to_string(cell.x()) + " " + std::to_string(cell.y()) + "\n";
      positions += std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    WriteFileBytes(dir.File("pixels"), pixels);
    WriteFileBytes(dir.File("positions"), positions);
    const std::string gdal_values =
        Output("gdallocationinfo -valonly " + dir.File("g.vrt") + " < " + dir.File("pixels"));
    const std::string locations =
        Output("gdallocationinfo -geoloc " + dir.File("g.vrt") + " < " + dir.File("positions"));
    const char* at = gdal_values.c_str();
    std::size_t location = 0;
    int no_data_cells = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const QPoint cell = cells[i];
      SCOPED_TRACE(std::to_string(cell.x()) + "," + std::to_string(cell.y()));
      char* end = nullptr;
      const double gdal = std::strtod(at, &end);
      ASSERT_NE(end, at) << gdal_values;
      at = end;
      // The cell GDAL finds at the map position the status bar gave.
      location = locations.find("Location: (", location);
      ASSERT_NE(location, std::string::npos) << locations;
      const std::string want =
          "Location: (" + std::to_string(cell.x()) + "P," + std::to_string(cell.y()) + "L)";
      EXPECT_EQ(locations.compare(location, want.size(), want), 0)
          << locations.substr(location, 40);
      ++location;
      if (values[i] == "no data") {
        ++no_data_cells;
        EXPECT_TRUE(std::isnan(gdal) || (kind.no_data && gdal == *kind.no_data)) << gdal;
      } else {
        // Ours gives a real value's shortest digits, GDAL more: equal as 32-bit reals.
        EXPECT_EQ(static_cast<float>(std::strtod(values[i].c_str(), nullptr)),
                  static_cast<float>(gdal))
            << values[i] << " and " << gdal;
      }
    }
    EXPECT_LT(no_data_cells, 9);
  }
}

// A 300 x 120 grid of values 0..99 and no-data cells, for pictures with a legend.
class CellProbeLegendTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 300, kHeight = 120;
  static constexpr GridFormat kFormat{kWidth,
                                      kHeight,
                                      SampleType::kInt16,
                                      ByteOrder::kLittleEndian,
                                      -9999.0,
                                      SampleStorage::kBinary};

  void SetUp() override {
    ASSERT_TRUE(LoadPngLibrary(kPngLibraryName));
    WriteFileBytes(dir_.File("g.doc"), "columns : 300\r\nrows : 120\r\n");
    std::string grid;
    for (int k = 0; k < kWidth * kHeight; ++k) {
      values_.push_back(k % 7 == 0 ? -9999 : (k * 37) % 100);
      const auto u = static_cast<std::uint16_t>(values_.back());
      grid += static_cast<char>(u & 0xFF);
      grid += static_cast<char>(u >> 8);
    }
    WriteFileBytes(dir_.File("g.img"), grid);
  }

  // What the status bar should tell of cell (x, y) of the grid, told from the values here.
  std::string Cell(int x, int y) const {
    const int v = values_[std::size_t(y * kWidth + x)];
    return "column " + std::to_string(x) + ", row " + std::to_string(y) + " | " +
           (v == -9999 ? std::string("no data") : std::to_string(v));
  }

  // Checks every pixel of the converted picture: one whose colour is not its cell's (from the
  // colour table file the conversion wrote) is the legend's and tells nothing. Returns how many
  // such pixels there were.
  int ExpectNothingOverTheLegend(CellProbe& probe) {
    std::map<int, QRgb> colours;
    const std::string table = testing::ReadFileBytes(dir_.File("g.img.colors"));
    for (std::size_t at = 0; at < table.size();) {
      const std::size_t end = table.find("\r\n", at);
      const std::string line = table.substr(at, end - at);
      colours[std::stoi(line.substr(0, line.find(' ')))] =
          0xFF000000u | std::stoul(line.substr(line.find('#') + 1), nullptr, 16);
      at = end + 2;
    }
    const QImage picture(QString::fromStdString(dir_.File("g.img.png")));
    EXPECT_EQ(picture.size(), QSize(kWidth, kHeight));
    int legend_pixels = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const int v = values_[std::size_t(y * kWidth + x)];
        const QRgb cell = v == -9999 ? 0xFFFFFFFFu : colours.at(std::min(v, 99));
        if (picture.pixel(x, y) == cell) continue;
        ++legend_pixels;
        EXPECT_EQ(probe.TextAt(x, y), "") << x << "," << y;
      }
    }
    return legend_pixels;
  }

  TempDir dir_;
  std::vector<int> values_;
};

TEST_F(CellProbeLegendTest, TellsNothingOverTheLegendOfTheWindowsPicture) {
  // The window's range pair from a header scan: 0..100.
  ASSERT_TRUE(RenderGridFile(dir_.File("g.img"), 0, 100, ColorPair{255, 0, 0, 0, 0, 255},
                             GridDescription{kFormat, std::nullopt, {}}));
  CellProbe probe(dir_.File("g.img"));
  EXPECT_GT(ExpectNothingOverTheLegend(probe), 1000);
  // The frame's lower corners (its outline ends a row above the picture's last); cells left of
  // it, right of it and above it.
  EXPECT_EQ(probe.TextAt(5, kHeight - 2), "");
  EXPECT_EQ(probe.TextAt(119, kHeight - 2), "");
  for (const QPoint cell : {QPoint(4, kHeight - 1), QPoint(130, kHeight - 1),
                            QPoint(299, kHeight - 1), QPoint(60, 0), QPoint(6, 40)}) {
    EXPECT_EQ(probe.TextAt(cell.x(), cell.y()), Cell(cell.x(), cell.y()));
  }
}

TEST_F(CellProbeLegendTest, TellsNothingOverALegendsTitleItsSettingsRecordNames) {
  const GridData grid = GridData::Read(LockedFile::Open(dir_.File("g.img")), kFormat);
  RenderSettings settings;
  settings.range = ValueRange{0, 100};
  // Long enough to reach past the legend's usual columns, with a backslash the record escapes.
  settings.title = "Heights of the hills \\ of the sample grid, in {units}";
  RenderedGrid rendered = RenderGrid(grid.view(), settings, std::nullopt, "metres");
  ASSERT_TRUE(WriteGridOutputs(dir_.File("g.img"), rendered, OutputSettings{}).written);
  CellProbe probe(dir_.File("g.img"));
  EXPECT_GT(ExpectNothingOverTheLegend(probe), 1000);
  // Above the title's line, a cell again.
  EXPECT_EQ(probe.TextAt(6, 20), Cell(6, 20));
}

}  // namespace
}  // namespace tavrel
