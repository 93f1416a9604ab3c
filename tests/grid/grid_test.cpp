#include "grid/grid.h"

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

GridView View(const GridFormat& format, const std::string& bytes, const SampleSteps& steps = {}) {
  return GridView(format, reinterpret_cast<const std::byte*>(bytes.data()), bytes.size(), steps);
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
      // No-data values float32 holds only nearly: the samples hold them as float32 does.
      {"real, no data -3.4e+38",
       SampleType::kFloat32,
       -3.4e+38,
       {-3.4e+38, 1, -3.3e+38, 2.5, -3.4e+38, 0.1},
       {N, 1, N + 1, 2, N, 0}},
      {"real, no data 0.1",
       SampleType::kFloat32,
       0.1,
       {0.1, 0.2, 0.1, 1.6, 0, 0.5},
       {N, 0, N, 2, 0, 0}},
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

TEST(GridView, TheOwnRangeOfSixteenBitSamplesLeavesOutOnlyTheNoDataValue) {
  // Long enough to run past the blocks the samples are taken in, the extremes far into it.
  std::vector<double> many(9000, 12);
  many[4500] = -3;
  many[8999] = 700;
  many[100] = -9999;
  const struct {
    const char* name;
    std::vector<double> samples;
    std::optional<double> no_data;
    std::optional<ValueRange> own;
  } kCases[] = {
      {"the extremes of 16 bits", {32767, -9999, -32768}, -9999, ValueRange{-32768, 32767}},
      {"only the greatest value", {32767, -9999, 32767}, -9999, ValueRange{32767, 32767}},
      {"only the least value", {-9999, -32768}, -9999, ValueRange{-32768, -32768}},
      {"no no-data value", {-9999, 5, -32768}, std::nullopt, ValueRange{-32768, 5}},
      {"a no-data value between whole numbers", {-9999, 5}, -9999.5, ValueRange{-9999, 5}},
      {"a no-data value beyond 16 bits", {-9999, 5}, 40000, ValueRange{-9999, 5}},
      {"zero as no data", {0, -1, 0}, 0, ValueRange{-1, -1}},
      {"thousands of samples", many, -9999, ValueRange{-3, 700}},
      {"eight at a time and one more",
       {5, 5, 32767, 5, -9999, -32768, 5, 5, 6},
       -9999,
       ValueRange{-32768, 32767}},
      {"no data in the first eight", {-1, -1, -1, -1, -1, -1, -1, -1, 3}, -1, ValueRange{3, 3}},
      {"no data only, eight at a time", std::vector<double>(16, -1), -1, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const GridFormat format{static_cast<int>(c.samples.size()), 1, SampleType::kInt16,
                            ByteOrder::kLittleEndian, c.no_data};
    const std::string bytes = Bytes(c.samples, SampleType::kInt16, ByteOrder::kLittleEndian);
    EXPECT_EQ(View(format, bytes).OwnRange(), c.own);
  }
}

TEST(GridView, SixteenBitSamplesIndexTheirPlaceInAWindowOfValues) {
  // Indexes count from 1 at the window's low end, a sample outside takes the nearer end, and
  // the no-data value takes 0. Eight samples and three more: taken eight at a time and one by
  // one.
  const std::vector<double> samples = {-9999, 5, -32768, 32767, 0, -1, 7, 10, 11, -2, 3};
  const struct {
    const char* name;
    std::optional<double> no_data;
    std::int32_t low;
    std::int32_t high;
    std::vector<std::int32_t> want;
  } kCases[] = {
      {"no data, samples on either side", -9999, -1, 10, {0, 7, 1, 12, 2, 1, 9, 12, 12, 1, 5}},
      {"a window beyond 16 bits",
       -9999,
       -40000,
       40000,
       {0, 40006, 7233, 72768, 40001, 40000, 40008, 40011, 40012, 39999, 40004}},
      {"no no-data value", std::nullopt, -1, 10, {1, 7, 1, 12, 2, 1, 9, 12, 12, 1, 5}},
      {"a no-data value no sample holds", 40000, -1, 10, {1, 7, 1, 12, 2, 1, 9, 12, 12, 1, 5}},
      {"one value", -1, 3, 3, {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const GridFormat format{static_cast<int>(samples.size()), 1, SampleType::kInt16,
                            ByteOrder::kLittleEndian, c.no_data};
    const std::string bytes = Bytes(samples, SampleType::kInt16, ByteOrder::kLittleEndian);
    std::vector<std::int32_t> indexes(samples.size());
    EXPECT_EQ(View(format, bytes).DecodeRowIndexes(0, c.low, c.high, indexes.data()),
              static_cast<int>(samples.size()));
    EXPECT_EQ(indexes, c.want);
    // Short files: only the samples they hold.
    for (const std::size_t held : {3, 10}) {
      std::vector<std::int32_t> some(held);
      EXPECT_EQ(View(format, bytes.substr(0, 2 * held + 1))
                    .DecodeRowIndexes(0, c.low, c.high, some.data()),
                static_cast<int>(held));
      EXPECT_TRUE(std::equal(some.begin(), some.end(), c.want.begin()));
    }
  }
}

// A flag a header wrote to fewer digits than a float32 holds marks the samples within its slack
// of it: every way of decoding reals (each order, whole and with decimals, eight at a time and
// one by one, as rows, indexes and single samples) marks the same ones.
TEST(GridView, RealSamplesWithinTheFlagsSlackAreNoData) {
  // -3.402823e+38 +- 5e31 holds -FLT_MAX and the four floats above it (0xFF7FFFFB), not
  // 0xFF7FFFFA; NaN is no data in any case.
  const std::vector<std::uint32_t> bits = {0xFF7FFFFF, 0x3F800000, 0xFF7FFFFB, 0xFF7FFFFA,
                                           0x7FC00000, 0xFF7FFFFD, 0x40000000, 0xFF7FFFFC,
                                           0x40400000, 0xFF7FFFFE, 0xFF7FFFF0};
  const std::vector<bool> missing = {true,  false, true,  false, true, true,
                                     false, true,  false, true,  false};
  for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    std::string bytes;
    for (const std::uint32_t raw : bits) {
      for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>(raw >> (8 * (order == ByteOrder::kLittleEndian ? i : 3 - i)));
      }
    }
    for (const int decimals : {0, 2}) {
      SCOPED_TRACE(std::to_string(decimals) + " decimals" +
                   (order == ByteOrder::kBigEndian ? ", big-endian" : ""));
      GridFormat format{static_cast<int>(bits.size()), 1, SampleType::kFloat32, order,
                        -3.402823e+38};
      const SampleSteps steps{ValueScale{decimals, 0}};
      format.no_data_slack = 5e31;
      const GridView grid = View(format, bytes, steps);
      std::vector<std::int32_t> row(bits.size());
      std::vector<std::int32_t> indexes(bits.size());
      ASSERT_EQ(grid.DecodeRow(0, row.data()), static_cast<int>(bits.size()));
      ASSERT_EQ(grid.DecodeRowIndexes(0, -1000, 1000, indexes.data()),
                static_cast<int>(bits.size()));
      for (std::size_t k = 0; k < bits.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(row[k] == N, missing[k]);
        EXPECT_EQ(grid.Sample(k) == N, missing[k]);
        EXPECT_EQ(indexes[k] == 0, missing[k]);
      }
      // Without the slack only the float nearest the flag (0xFF7FFFFD) is no data, with NaN.
      format.no_data_slack = 0;
      const GridView exact = View(format, bytes, steps);
      for (std::size_t k = 0; k < bits.size(); ++k) {
        EXPECT_EQ(exact.Sample(k) == N, bits[k] == 0xFF7FFFFD || bits[k] == 0x7FC00000) << k;
      }
    }
  }
}

constexpr GridFormat kAscii3x2{
    3, 2, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kAscii};

TEST(GridData, AsciiGridsAreDecodedAsTheyAreRead) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::int32_t> want;  // the decoded samples, at most the grid's 3 x 2
    bool longer;                     // the file goes on after the grid
  } kCases[] = {
      {"numbers in rows, ties to even, flag and NaN",
       "1 2.5 -3.5\n nan\t-9999 7e0\r\n",
       {1, 2, -4, N, N, 7},
       false},
      {"any blanks between, more than the grid holds",
       "  1\n\n2 3 4 5 6 7 8",
       {1, 2, 3, 4, 5, 6},
       true},
      {"blanks after the grid are nothing more",
       "1 2 3\r4 5 6 \r\n\t\n",
       {1, 2, 3, 4, 5, 6},
       false},
      {"fewer: a short grid", "1 2", {1, 2}, false},
      {"signs and numbers beyond the double range",
       "+5 1e-400 -1e-400 1e400 -1e999 +0.5",
       {5, 0, 0, INT32_MAX, N + 1, 0},
       false},
      {"long numbers",
       "0000000000000012 -999999999 2147483648 1.0000000000000000001 -1234567890123 3",
       {12, -999999999, INT32_MAX, 1, N + 1, 3},
       false},
  };
  testing::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::WriteFileBytes(dir.File("a.img"), c.text);
    const GridData grid = GridData::Read(LockedFile::Open(dir.File("a.img")), kAscii3x2);
    const GridView view = grid.view();
    ASSERT_EQ(view.sample_count(), c.want.size());
    for (std::size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(view.Sample(k), c.want[k]) << k;
    EXPECT_EQ(grid.fill().samples, c.want.size());
    EXPECT_EQ(grid.fill().longer, c.longer);
  }
}

TEST(GridData, AsciiTextThatIsNotANumberIsNamedWithItsLineWhateverTheLineEnds) {
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } kCases[] = {
      {"LF", "1 2\n3 x 5 6\n", "'x' at line 2, column 3 is not a number"},
      {"CR LF", "1 2\r\n3 x 5 6\r\n", "'x' at line 2, column 3 is not a number"},
      {"CR alone", "1 2\r3 x 5 6\r", "'x' at line 2, column 3 is not a number"},
      {"mixed, empty lines", "1\r\r\n\n\r\n2 x", "'x' at line 5, column 3 is not a number"},
      {"two signs", "1 +-5", "'+-5' at line 1, column 3 is not a number"},
      {"a sign alone", "1\r+ 2", "'+' at line 2, column 1 is not a number"},
  };
  testing::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::WriteFileBytes(dir.File("a.img"), c.text);
    try {
      GridData::Read(LockedFile::Open(dir.File("a.img")), kAscii3x2);
      ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The reader takes the file a chunk at a time: numbers and line ends that straddle a chunk's end
// read as any others. The text is placed so that each of its bytes in turn falls on the end of
// the first chunk (256 KiB).
TEST(GridData, AsciiNumbersAndLineEndsAcrossTheReadersChunks) {
  constexpr std::size_t kChunk = std::size_t{256} << 10;
  const std::string tail = "12345\r\n-678\r+9\n\tx";
  testing::TempDir dir;
  for (std::size_t at = kChunk - tail.size(); at <= kChunk; ++at) {
    SCOPED_TRACE(at);
    // Lines of "7" up to `at`, padded with blanks.
    std::string text;
    int sevens = 0;
    int lines = 1;
    while (text.size() + 3 <= at) {
      text += "7\r\n";
      ++sevens;
      ++lines;
    }
    text.append(at - text.size(), ' ');
    text += tail;
    testing::WriteFileBytes(dir.File("a.img"), text);
    const LockedFile file = LockedFile::Open(dir.File("a.img"));

    const GridFormat format{
        sevens + 3, 1, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kAscii};
    const GridData grid = GridData::Read(file, format);
    ASSERT_EQ(grid.view().sample_count(), std::size_t(sevens) + 3);
    EXPECT_EQ(grid.view().Sample(0), 7);
    EXPECT_EQ(grid.view().Sample(std::size_t(sevens) - 1), 7);
    EXPECT_EQ(grid.view().Sample(std::size_t(sevens)), 12345);
    EXPECT_EQ(grid.view().Sample(std::size_t(sevens) + 1), -678);
    EXPECT_EQ(grid.view().Sample(std::size_t(sevens) + 2), 9);
    EXPECT_TRUE(grid.fill().longer);

    GridFormat one_more = format;
    ++one_more.width;
    try {
      GridData::Read(file, one_more);
      ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
      // After the line of 12345, the one of -678 and the one of +9.
      EXPECT_EQ(e.what(),
                "'x' at line " + std::to_string(lines + 3) + ", column 2 is not a number");
    }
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
