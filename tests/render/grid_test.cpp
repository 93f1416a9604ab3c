#include "render/grid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

// The bytes of `samples` as `type` in `order`: every value written as the type writes it.
std::string Bytes(const std::vector<double>& samples, SampleType type, ByteOrder order) {
  std::string out;
  for (const double s : samples) {
    std::uint32_t raw = 0;
    std::size_t size = 0;
    switch (type) {
      case SampleType::kUInt8:
        raw = static_cast<std::uint8_t>(s), size = 1;
        break;
      case SampleType::kInt16:
        raw = static_cast<std::uint16_t>(static_cast<std::int16_t>(s)), size = 2;
        break;
      case SampleType::kFloat32:
        raw = std::bit_cast<std::uint32_t>(static_cast<float>(s)), size = 4;
        break;
      case SampleType::kDecoded:
        raw = static_cast<std::uint32_t>(static_cast<std::int32_t>(s)), size = 4;
        break;
    }
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t shift = order == ByteOrder::kLittleEndian ? i : size - 1 - i;
      out += static_cast<char>((raw >> (8 * shift)) & 0xFF);
    }
  }
  return out;
}

GridView View(const GridFormat& format, const std::string& bytes) {
  return GridView(format, reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
}

constexpr std::int32_t N = kNoSample;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 3 x 2 grid of each sample type and byte order, decoded sample by sample and row by row
// against values written independently.
TEST(GridView, DecodesEverySampleTypeAndByteOrder) {
  const struct {
    const char* name;
    SampleType type;
    std::optional<double> no_data;
    std::vector<double> samples;
    std::vector<std::int32_t> want;
  } kCases[] = {
      {"int16",
       SampleType::kInt16,
       -9999,
       {5, -9999, -7, 300, 0, -32768},
       {5, N, -7, 300, 0, -32768}},
      {"int16 without no data",
       SampleType::kInt16,
       {},
       {5, -9999, 1, 2, 3, 4},
       {5, -9999, 1, 2, 3, 4}},
      {"byte", SampleType::kUInt8, 255, {0, 255, 7, 128, 254, 1}, {0, N, 7, 128, 254, 1}},
      {"real, rounded ties to even",
       SampleType::kFloat32,
       -1,
       {2.5, 3.5, -2.5, 0.49, -1, kNaN},
       {2, 4, -2, 0, N, N}},
      {"real beyond 32 bits",
       SampleType::kFloat32,
       {},
       {1e30, -1e30, 12.75, -3e2, 0, 1},
       {INT32_MAX, N + 1, 13, -300, 0, 1}},
  };
  for (const auto& c : kCases) {
    for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
      SCOPED_TRACE(std::string(c.name) + (order == ByteOrder::kBigEndian ? ", big-endian" : ""));
      const GridFormat format{3, 2, c.type, order, c.no_data};
      const std::string bytes = Bytes(c.samples, c.type, order);
      const GridView grid = View(format, bytes);
      ASSERT_EQ(grid.sample_count(), 6u);
      std::vector<std::int32_t> rows(6);
      EXPECT_EQ(grid.DecodeRow(0, rows.data()), 3);
      EXPECT_EQ(grid.DecodeRow(1, rows.data() + 3), 3);
      EXPECT_EQ(rows, c.want);
      for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(grid.Sample(k), c.want[k]) << k;
    }
  }
}

TEST(GridView, ShortAndLongFilesAndTheGridsOwnRange) {
  const std::vector<double> samples = {5, -9999, -7, 300, 0, -9999};
  const struct {
    const char* name;
    std::size_t bytes;  // of the file, cut or padded
    std::size_t samples;
    int row1;  // samples present in row 1
    std::optional<ValueRange> own;
  } kCases[] = {
      {"whole", 12, 6, 3, ValueRange{-7, 300}},
      {"longer: the rest is not the grid's", 20, 6, 3, ValueRange{-7, 300}},
      {"short, half a sample at the end", 9, 4, 1, ValueRange{-7, 300}},
      {"first row only", 6, 3, 0, ValueRange{-7, 5}},
      {"empty", 0, 0, 0, std::nullopt},
  };
  const GridFormat format{3, 2, SampleType::kInt16, ByteOrder::kLittleEndian, -9999};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bytes = Bytes(samples, SampleType::kInt16, ByteOrder::kLittleEndian);
    bytes.resize(c.bytes, '\x11');
    const GridView grid = View(format, bytes);
    EXPECT_EQ(grid.sample_count(), c.samples);
    EXPECT_EQ(grid.OwnRange(), c.own);
    std::int32_t row[3] = {};
    EXPECT_EQ(grid.DecodeRow(1, row), c.row1);
  }
  const std::string only_no_data =
      Bytes({-9999, -9999}, SampleType::kInt16, ByteOrder::kLittleEndian);
  EXPECT_EQ(
      View({2, 1, SampleType::kInt16, ByteOrder::kLittleEndian, -9999}, only_no_data).OwnRange(),
      std::nullopt);
}

TEST(GridData, AsciiGridsAreDecodedAsTheyAreRead) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::int32_t> want;  // the decoded samples, at most the grid's 3 x 2
  } kCases[] = {
      {"numbers in rows, ties to even, flag and NaN",
       "1 2.5 -3.5\n nan\t-9999 7e0\r\n",
       {1, 2, -4, N, N, 7}},
      {"any blanks between, more than the grid holds", "  1\n\n2 3 4 5 6 7 8", {1, 2, 3, 4, 5, 6}},
      {"fewer: a short grid", "1 2", {1, 2}},
  };
  testing::TempDir dir;
  const GridFormat format{
      3, 2, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kAscii};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::WriteFileBytes(dir.File("a.img"), c.text);
    const GridData grid = GridData::Read(LockedFile::Open(dir.File("a.img")), format);
    const GridView view = grid.view();
    ASSERT_EQ(view.sample_count(), c.want.size());
    for (std::size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(view.Sample(k), c.want[k]) << k;
  }
  testing::WriteFileBytes(dir.File("a.img"), "1 2\n3 x 5 6\n");
  try {
    GridData::Read(LockedFile::Open(dir.File("a.img")), format);
    ADD_FAILURE() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'x' at line 2, column 3 is not a number");
  }
}

TEST(GridFormat, TheStandardGridIsTheOneNamedValue) {
  EXPECT_EQ(kStandardGrid.width, 1380);
  EXPECT_EQ(kStandardGrid.height, 1450);
  EXPECT_EQ(kStandardGrid.no_data, -9999);
  EXPECT_EQ(kStandardGrid.file_bytes(), 4'002'000u);
  EXPECT_EQ((GridFormat{3, 2, SampleType::kFloat32, ByteOrder::kLittleEndian, {}}.file_bytes()),
            24u);
  EXPECT_EQ((GridFormat{3, 2, SampleType::kUInt8, ByteOrder::kLittleEndian, {}}.file_bytes()), 6u);
}

}  // namespace
}  // namespace tavrel
