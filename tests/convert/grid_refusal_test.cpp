#include "convert/grid_refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel {
namespace {

TEST(GridFileSize, AFileFarShorterThanItsHeaderIsRefusedWithBothSizes) {
  const auto binary = [](int width, int height, SampleType type) {
    return GridFormat{width, height, type, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary};
  };
  const GridFormat ascii{
      2000, 2000, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kAscii};
  const struct {
    const char* name;
    GridFormat format;
    std::uint64_t bytes;
    bool refused;
  } kCases[] = {
      // 8,000,000 samples: under half is always more than 2,001,000 missing.
      {"one sample under half", binary(4000, 2000, SampleType::kInt16), 7'999'998, true},
      {"half a sample under half", binary(4000, 2000, SampleType::kInt16), 7'999'999, true},
      {"exactly half", binary(4000, 2000, SampleType::kInt16), 8'000'000, false},
      // 4,000,000 samples: under half, but refused only past 2,001,000 missing.
      {"2,001,001 missing", binary(2000, 2000, SampleType::kInt16), 3'997'998, true},
      {"2,001,000 missing", binary(2000, 2000, SampleType::kInt16), 3'998'000, false},
      {"under half within the slack", binary(2000, 2000, SampleType::kInt16), 3'999'998, false},
      {"real samples, 2,001,001 missing", binary(2000, 2000, SampleType::kFloat32), 7'995'996,
       true},
      {"real samples, 2,001,000 missing", binary(2000, 2000, SampleType::kFloat32), 7'996'000,
       false},
      {"bytes, 2,001,001 missing", binary(2000, 2000, SampleType::kUInt8), 1'998'999, true},
      // The standard grid and smaller ones keep their short files.
      {"standard grid, empty", kStandardGrid, 0, false},
      {"standard grid, one byte", kStandardGrid, 1, false},
      {"2001000 samples, empty", binary(2001, 1000, SampleType::kInt16), 0, false},
      {"a million by a million, 1,000 bytes", binary(1'000'000, 1'000'000, SampleType::kInt16),
       1000, true},
      // Ascii: a number takes at least a character and a separator, the last no separator.
      {"ascii, room for 1,998,999 numbers", ascii, 3'997'997, true},
      {"ascii, still room for 1,998,999", ascii, 3'997'998, true},
      {"ascii, room for 1,999,000 numbers", ascii, 3'997'999, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!c.refused) {
      EXPECT_NO_THROW(CheckGridFileSize(c.format, c.bytes));
      continue;
    }
    try {
      CheckGridFileSize(c.format, c.bytes);
      ADD_FAILURE() << "not refused";
    } catch (const GridRefusedError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(" " + std::to_string(c.bytes) + " bytes"), std::string::npos)
          << message;
      EXPECT_NE(message.find(std::to_string(c.format.width) + " x " +
                             std::to_string(c.format.height) + " samples"),
                std::string::npos)
          << message;
    }
  }
  // An ascii grid once read, by the numbers found.
  EXPECT_THROW(CheckGridSamplesRead(ascii, 1'998'999), GridRefusedError);
  EXPECT_NO_THROW(CheckGridSamplesRead(ascii, 1'999'000));
  EXPECT_NO_THROW(CheckGridSamplesRead({GridWidth,
                                        GridHeight,
                                        SampleType::kInt16,
                                        ByteOrder::kLittleEndian,
                                        {},
                                        SampleStorage::kAscii},
                                       0));
}

}  // namespace
}  // namespace tavrel
