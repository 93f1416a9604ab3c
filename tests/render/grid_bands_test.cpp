#include "render/grid_bands.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tavrel
