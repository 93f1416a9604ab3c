#include "grid/grid_bands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// A grid so wide that a band holds two rows, each sample its row * 100 + column % 100.
TEST(BandReader, ReadsBandsWithTheRowsAroundThemThatTheGridHas) {
  constexpr int kWidth = 1 << 19;
  constexpr int kHeight = 7;
  std::string bytes;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int v = y * 100 + x % 100;
      bytes += static_cast<char>(v & 0xFF);
      bytes += static_cast<char>(v >> 8);
    }
  }
  TempDir dir;
  WriteFileBytes(dir.File("g.img"), bytes);
  const LockedFile file = LockedFile::Open(dir.File("g.img"));
  const GridFormat format{
      kWidth, kHeight, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary};
  const struct {
    int halo, first, count;
    int from, to;  // the rows the view must hold
  } kCases[] = {
      {0, 2, 2, 2, 4}, {1, 0, 2, 0, 3}, {1, 2, 2, 1, 5}, {1, 6, 1, 5, 7}, {3, 4, 2, 1, 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("halo " + std::to_string(c.halo) + ", band from " + std::to_string(c.first));
    BandReader reader(file, format, c.halo);
    ASSERT_EQ(reader.band_rows(), 2);
    const BandReader::Band band = reader.ReadAround(c.first, c.count);
    EXPECT_EQ(band.above, c.first - c.from);
    ASSERT_EQ(band.view.format().height, c.to - c.from);
    std::vector<std::int32_t> row(kWidth);
    for (int y = 0; y < c.to - c.from; ++y) {
      ASSERT_EQ(band.view.DecodeRow(y, row.data()), kWidth);
      for (const int x : {0, 1, 99, 100, kWidth - 1}) {
        ASSERT_EQ(row[std::size_t(x)], (c.from + y) * 100 + x % 100) << y << "," << x;
      }
    }
  }
}

// An ascii grid's bands with a row around each, read in order as shading reads them, then one
// before the last (the file started over), over a file that ends inside the last band. Each
// number is its row * 100 + column % 100.
TEST(BandReader, ReadsAnAsciiGridsBandsInOrderKeepingTheRowsTheyShare) {
  constexpr int kWidth = (1 << 20) / 3;  // three rows a band
  constexpr int kHeight = 8;
  constexpr int kRowsInFile = 7;  // and two numbers of the eighth
  std::string text;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < (y < kRowsInFile ? kWidth : 2); ++x) {
      text += std::to_string(y * 100 + x % 100);
      text += x + 1 < kWidth ? (x % 2 ? " " : "\t") : "\r\n";
    }
  }
  TempDir dir;
  WriteFileBytes(dir.File("g.img"), text);
  const LockedFile file = LockedFile::Open(dir.File("g.img"));
  const GridFormat format{
      kWidth, kHeight, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kAscii};
  BandReader reader(file, format, 1);
  ASSERT_EQ(reader.band_rows(), 3);
  const struct {
    int first, count;
    int from;           // the first row the view must hold
    int rows;           // its rows
    std::size_t cells;  // the samples it holds: fewer where the file ends
  } kBands[] = {
      {0, 3, 0, 4, 4u * kWidth}, {3, 3, 2, 5, 5u * kWidth}, {6, 2, 5, 3, 2u * kWidth + 2},
      {3, 3, 2, 5, 5u * kWidth}, {0, 3, 0, 4, 4u * kWidth},
  };
  std::vector<std::int32_t> row(kWidth);
  for (const auto& b : kBands) {
    SCOPED_TRACE("band from " + std::to_string(b.first));
    const BandReader::Band band = reader.ReadAround(b.first, b.count);
    EXPECT_EQ(band.above, b.first - b.from);
    ASSERT_EQ(band.view.format().height, b.rows);
    EXPECT_EQ(band.view.sample_count(), b.cells);
    for (int y = 0; y < b.rows && std::size_t(y) * kWidth < b.cells; ++y) {
      const int present = band.view.DecodeRow(y, row.data());
      for (const int x : {0, 1, 99, 100, kWidth - 1}) {
        if (x >= present) continue;
        ASSERT_EQ(row[std::size_t(x)], (b.from + y) * 100 + x % 100) << y << "," << x;
      }
    }
  }
}

}  // namespace
}  // namespace tavrel
