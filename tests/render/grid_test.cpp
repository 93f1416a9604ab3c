#include "render/grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel {
namespace {

// A 3 x 2 grid of `format`, rows from the top: 5, -9999, -7 / 300, 0, -9999.
const std::vector<std::int32_t> kSamples = {5, -9999, -7, 300, 0, -9999};

std::string Bytes(const std::vector<std::int32_t>& samples, ByteOrder order) {
  std::string out;
  for (const std::int32_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    const char low = static_cast<char>(u & 0xFF);
    const char high = static_cast<char>(u >> 8);
    out += order == ByteOrder::kLittleEndian ? std::string{low, high} : std::string{high, low};
  }
  return out;
}

GridView View(const GridFormat& format, const std::string& bytes) {
  return GridView(format, reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
}

TEST(GridView, DecodesSamplesRowsAndTheGridsOwnRange) {
  const struct {
    const char* name;
    ByteOrder order;
    std::size_t bytes;  // of the file, cut or padded
    std::size_t samples;
    std::optional<ValueRange> own;
  } kCases[] = {
      {"whole, little-endian", ByteOrder::kLittleEndian, 12, 6, ValueRange{-7, 300}},
      {"whole, big-endian", ByteOrder::kBigEndian, 12, 6, ValueRange{-7, 300}},
      {"longer: the rest is not the grid's", ByteOrder::kLittleEndian, 20, 6, ValueRange{-7, 300}},
      {"short, half a sample at the end", ByteOrder::kLittleEndian, 7, 3, ValueRange{-7, 5}},
      {"only no data", ByteOrder::kLittleEndian, 4, 2, ValueRange{5, 5}},
      {"empty", ByteOrder::kLittleEndian, 0, 0, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const GridFormat format{3, 2, SampleType::kInt16, c.order, -9999};
    std::string bytes = Bytes(kSamples, c.order);
    bytes.resize(c.bytes, '\x11');
    const GridView grid = View(format, bytes);
    EXPECT_EQ(grid.sample_count(), c.samples);
    for (std::size_t k = 0; k < c.samples; ++k) EXPECT_EQ(grid.Sample(k), kSamples[k]) << k;
    EXPECT_EQ(grid.OwnRange(), c.own);
    std::int32_t row[3] = {};
    EXPECT_EQ(grid.DecodeRow(1, row),
              static_cast<int>(std::min<std::size_t>(3, c.samples > 3 ? c.samples - 3 : 0)));
  }
}

TEST(GridView, AGridWithoutValidSamplesHasNoRangeOfItsOwn) {
  const GridFormat format{2, 1, SampleType::kInt16, ByteOrder::kLittleEndian, -9999};
  const std::string bytes = Bytes({-9999, -9999}, ByteOrder::kLittleEndian);
  EXPECT_EQ(View(format, bytes).OwnRange(), std::nullopt);
  const GridFormat without_no_data{2, 1, SampleType::kInt16, ByteOrder::kLittleEndian, {}};
  EXPECT_EQ(View(without_no_data, bytes).OwnRange(), (ValueRange{-9999, -9999}));
}

TEST(GridFormat, TheStandardGridIsTheOneNamedValue) {
  EXPECT_EQ(kStandardGrid.width, 1380);
  EXPECT_EQ(kStandardGrid.height, 1450);
  EXPECT_EQ(kStandardGrid.no_data, -9999);
  EXPECT_EQ(kStandardGrid.file_bytes(), 4'002'000u);
}

}  // namespace
}  // namespace tavrel
