#include "grid/grid_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/made_grid.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// A grid so wide that a file's band holds two rows, each sample its row * 100 + column % 100,
// read from its file and held whole: the same rows around each band, whatever the source.
TEST(GridSource, ReadsBandsWithTheRowsAroundThemThatTheGridHas) {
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
  const GridFormat format{
      kWidth, kHeight, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary};
  const std::shared_ptr<const GridSource> file =
      OpenGridFile(std::make_shared<const LockedFile>(LockedFile::Open(dir.File("g.img"))), format);
  const HeldGrid held(file->ReadWhole());
  const struct {
    int halo, first, count;
    int from, to;  // the rows the view must hold
  } kCases[] = {
      {0, 2, 2, 2, 4}, {1, 0, 2, 0, 3}, {1, 2, 2, 1, 5}, {1, 6, 1, 5, 7}, {3, 4, 2, 1, 7},
  };
  for (const GridSource* source : {file.get(), static_cast<const GridSource*>(&held)}) {
    SCOPED_TRACE(source == file.get() ? "file" : "held");
    for (const auto& c : kCases) {
      SCOPED_TRACE("halo " + std::to_string(c.halo) + ", band from " + std::to_string(c.first));
      const std::unique_ptr<GridRows> reader = source->Rows(c.halo);
      // The file's bands are about a million cells; the held grid is one band.
      ASSERT_EQ(reader->band_rows(), source == file.get() ? 2 : kHeight);
      const GridRows::Band band = reader->ReadAround(c.first, c.count);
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
}

// An ascii grid's bands with a row around each, read in order as shading reads them, then one
// before the last (the file started over), over a file that ends inside the last band. Each
// number is its row * 100 + column % 100.
TEST(GridSource, ReadsAnAsciiGridsBandsInOrderKeepingTheRowsTheyShare) {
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
  const GridFormat format{
      kWidth, kHeight, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kAscii};
  const std::shared_ptr<const GridSource> source =
      OpenGridFile(std::make_shared<const LockedFile>(LockedFile::Open(dir.File("g.img"))), format);
  EXPECT_TRUE(source->streamed());
  const std::unique_ptr<GridRows> reader = source->Rows(1);
  ASSERT_EQ(reader->band_rows(), 3);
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
    const GridRows::Band band = reader->ReadAround(b.first, b.count);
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

TEST(GridSource, ASourceThatReadsOnlyBandsIsReadWholeThroughThem) {
  for (const int rows : {8, 5}) {  // the whole grid, and a source that ends in its second band
    SCOPED_TRACE(std::to_string(rows) + " rows");
    const testing::MadeGrid source(
        {11, 8, SampleType::kInt16, ByteOrder::kBigEndian, -9999, SampleStorage::kBinary},
        [](int x, int y) { return std::int16_t((x + y) % 7 == 0 ? -9999 : y * 100 + x); }, rows, 3);
    const GridData data = source.ReadWhole();
    const GridView view = data.view();
    ASSERT_EQ(view.format().height, 8);
    ASSERT_EQ(view.sample_count(), std::size_t(rows) * 11);
    EXPECT_EQ(data.fill().samples, std::size_t(rows) * 11);
    std::vector<std::int32_t> row(11);
    for (int y = 0; y < 8; ++y) {
      ASSERT_EQ(view.DecodeRow(y, row.data()), y < rows ? 11 : 0);
      for (int x = 0; x < 11 && y < rows; ++x) {
        EXPECT_EQ(row[std::size_t(x)], (x + y) % 7 == 0 ? kNoSample : y * 100 + x) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace tavrel
