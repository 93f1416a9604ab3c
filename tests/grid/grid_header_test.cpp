#include "grid/grid_header.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "platform/errors.h"
#include "platform/locked_file.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

constexpr const char* kValues = "min. value  : 1\r\nmax. value  : 9\r\n";

struct HeaderCase {
  const char* name;
  std::string lines;  // before the value lines
  std::function<void(const HeaderInfo&)> check;
};

TEST(ReadHeader, ReadsEachGridLineCaseBlindLastOneCounting) {
  const HeaderCase kCases[] = {
      {"nothing said: the standard grid", "file title  : x\r\n",
       [](const HeaderInfo& h) {
         EXPECT_EQ(h.grid.format.width, 1380);
         EXPECT_EQ(h.grid.format.height, 1450);
         EXPECT_EQ(h.grid.format.sample_type, SampleType::kInt16);
         EXPECT_EQ(h.grid.format.byte_order, ByteOrder::kLittleEndian);
         EXPECT_EQ(h.grid.format.storage, SampleStorage::kBinary);
         EXPECT_EQ(h.grid.format.no_data, -9999);
         EXPECT_FALSE(h.grid.extent);
         EXPECT_EQ(h.range, (ValueRange{1, 9}));
       }},
      {"size, type, order, flag",
       "COLUMNS : 40\r\nrows\t:\t30 \r\ndata type : Byte\r\n"
       "BYTEORDER : big_endian\r\nflag value : 255\r\n",
       [](const HeaderInfo& h) {
         EXPECT_EQ(h.grid.format.width, 40);
         EXPECT_EQ(h.grid.format.height, 30);
         EXPECT_EQ(h.grid.format.sample_type, SampleType::kUInt8);
         EXPECT_EQ(h.grid.format.byte_order, ByteOrder::kBigEndian);
         EXPECT_EQ(h.grid.format.no_data, 255);
       }},
      {"byte order with a blank, ascii storage",
       "byte order : LITTLE_ENDIAN\r\nfile type : ascii\r\n",
       [](const HeaderInfo& h) {
         EXPECT_EQ(h.grid.format.byte_order, ByteOrder::kLittleEndian);
         EXPECT_EQ(h.grid.format.storage, SampleStorage::kAscii);
       }},
      {"repeats: the last counts", "columns : 10\r\ncolumns : 12\r\n",
       [](const HeaderInfo& h) { EXPECT_EQ(h.grid.format.width, 12); }},
      {"flag def'n none", "flag value : -1\r\nflag def'n  : none\r\n",
       [](const HeaderInfo& h) { EXPECT_FALSE(h.grid.format.no_data); }},
      {"flag def'n any other text", "flag value : -1.5\r\nflag def'n  : missing data\r\n",
       [](const HeaderInfo& h) { EXPECT_EQ(h.grid.format.no_data, -1.5); }},
      // As GDAL writes a grid without a no-data value, and one whose no-data value is NaN.
      {"flag value none", "flag value  : none\r\nflag def'n  : missing data\r\n",
       [](const HeaderInfo& h) { EXPECT_FALSE(h.grid.format.no_data); }},
      {"flag value nan", "data type : real\r\nflag value  : nan\r\n",
       [](const HeaderInfo& h) { EXPECT_FALSE(h.grid.format.no_data); }},
      {"flag value -NaN, on whole samples", "flag value  : -NaN\r\n",
       [](const HeaderInfo& h) { EXPECT_FALSE(h.grid.format.no_data); }},
      {"flag def`n, the backtick's spelling", "flag value : 3\r\nflag def`n  : none\r\n",
       [](const HeaderInfo& h) { EXPECT_FALSE(h.grid.format.no_data); }},
      {"flag def`n, then flag def'n: the last counts",
       "flag value : 3\r\nflag def`n : none\r\nflag def'n : missing data\r\n",
       [](const HeaderInfo& h) { EXPECT_EQ(h.grid.format.no_data, 3); }},
      {"an exact flag stands for itself alone", "flag value : -9999\r\n",
       [](const HeaderInfo& h) { EXPECT_EQ(h.grid.format.no_data_slack, 0); }},
      // Half a unit of the seventh significant digit: 0.0000005e38.
      {"a float's flag to seven digits", "data type : real\r\nflag value : -3.402823e+38\r\n",
       [](const HeaderInfo& h) {
         EXPECT_EQ(h.grid.format.no_data, -3.402823e+38);
         EXPECT_DOUBLE_EQ(h.grid.format.no_data_slack, 5e31);
       }},
      {"a flag of fewer digits counts six", "flag value : 0.1\r\n",
       [](const HeaderInfo& h) { EXPECT_DOUBLE_EQ(h.grid.format.no_data_slack, 5e-7); }},
      // "%g" writes the float32 -3.4028235e+38 to six digits.
      {"a float's flag to six digits", "flag value : -3.40282e+038\r\n",
       [](const HeaderInfo& h) { EXPECT_DOUBLE_EQ(h.grid.format.no_data_slack, 5e32); }},
      {"a flag of more digits counts them all", "flag value : 1.2345678901\r\n",
       [](const HeaderInfo& h) { EXPECT_DOUBLE_EQ(h.grid.format.no_data_slack, 5e-11); }},
      {"value units", "value units : m\r\n",
       [](const HeaderInfo& h) { EXPECT_EQ(h.grid.units, "m"); }},
      {"value units unspecified: none", "value units : Unspecified\r\n",
       [](const HeaderInfo& h) { EXPECT_EQ(h.grid.units, ""); }},
      {"value units empty", "value units : \r\n",
       [](const HeaderInfo& h) { EXPECT_EQ(h.grid.units, ""); }},
      {"extent", "min. X : 100.5\r\nmax. X : 200\r\nmin. Y : -5e1\r\nmax. Y : 0\r\n",
       [](const HeaderInfo& h) {
         EXPECT_EQ(h.grid.extent, (MapExtent{100.5, 200, -50, 0}));
       }},
      {"three of four extent lines: no extent", "min. X : 1\r\nmax. X : 2\r\nmin. Y : 3\r\n",
       [](const HeaderInfo& h) { EXPECT_FALSE(h.grid.extent); }},
      {"unknown keys are ignored", "ref. system : plane\r\nlegend cats : 0\r\n",
       [](const HeaderInfo& h) { EXPECT_EQ(h.grid.format.width, 1380); }},
      {"an extent near the limits of numbers",
       "min. X : -1e307\r\nmax. X : 1e307\r\nmin. Y : +5\r\nmax. Y : 1.7e308\r\n",
       [](const HeaderInfo& h) {
         EXPECT_EQ(h.grid.extent, (MapExtent{-1e307, 1e307, 5, 1.7e308}));
       }},
  };
  TempDir dir;
  for (const HeaderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File("h.doc"), c.lines + kValues);
    const HeaderInfo header = ReadHeader(dir.File("h.doc"));
    EXPECT_TRUE(header.usable);
    c.check(header);
  }
}

TEST(ReadHeader, RealHeadersFoldTheFloorAndCeilingOfDecimalValues) {
  TempDir dir;
  WriteFileBytes(dir.File("h.doc"),
                 "data type : real\r\nmin. value  : -3e2\r\nmax. value  : 12.25\r\n");
  EXPECT_EQ(ReadHeader(dir.File("h.doc")).range, (ValueRange{-300, 13}));
  WriteFileBytes(dir.File("h.doc"),
                 "data type : real\r\nmin. value  : 0.5\r\nmax. value  : -0.5\r\n");
  EXPECT_EQ(ReadHeader(dir.File("h.doc")).range, (ValueRange{0, 0}));
  // Integer headers keep the strict rule.
  WriteFileBytes(dir.File("h.doc"), "min. value  : 1.5\r\nmax. value  : 2\r\n");
  EXPECT_THROW(ReadHeader(dir.File("h.doc")), ConvertError);
}

TEST(ReadHeader, LinesThatCannotHoldNameTheirKeyAndValue) {
  const struct {
    std::string lines;
    const char* message;
  } kCases[] = {
      {"columns : 0\r\n",
       "'0' is not a valid value for columns (a whole number from 1 to 1000000)"},
      {"rows : 1000001\r\n", "'1000001' is not a valid value for rows"},
      {"Columns : 12x\r\n", "'12x' is not a valid value for Columns"},
      {"data type : float\r\n",
       "'float' is not a valid value for data type (byte, integer or real)"},
      {"file type : packed binary\r\n", "'packed binary' is not a valid value for file type"},
      {"byteorder : MIDDLE\r\n", "'MIDDLE' is not a valid value for byteorder"},
      {"flag value : nothing\r\n", "'nothing' is not a valid value for flag value (a number)"},
      {"flag value : inf\r\n", "'inf' is not a valid value for flag value (a number)"},
      {"max. Y : north\r\n", "'north' is not a valid value for max. Y (a number)"},
      {"data type : real\r\nmin. value  : 1,5\r\nmax. value  : 2\r\n",
       "'1,5' is not a valid number"},
      {"flag value : ++5\r\n", "'++5' is not a valid value for flag value (a number)"},
      {"min. X : -1e308\r\nmax. X : 1e308\r\nmin. Y : 0\r\nmax. Y : 1\r\n",
       "'-1e308' to '1e308' is not a valid extent for min. X and max. X (the size of a cell must "
       "be a finite number)"},
      {"min. X : 0\r\nmax. X : 1\r\nmin. Y : 1e308\r\nmax. Y : -1e308\r\n",
       "'1e308' to '-1e308' is not a valid extent for min. Y and max. Y"},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    WriteFileBytes(dir.File("h.doc"), c.lines + kValues);
    try {
      ReadHeader(dir.File("h.doc"));
      ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Float32 samples, little-endian, each the float nearest its value.
std::string Floats(const std::vector<double>& values) {
  std::string bytes;
  for (const double v : values) {
    const auto raw = std::bit_cast<std::uint32_t>(static_cast<float>(v));
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(raw >> (8 * i) & 0xFF);
  }
  return bytes;
}

// Float32 samples given by their bits, little-endian.
std::string Raw(const std::vector<std::uint32_t>& bits) {
  std::string bytes;
  for (const std::uint32_t raw : bits) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(raw >> (8 * i) & 0xFF);
  }
  return bytes;
}

constexpr std::int32_t N = kNoSample;

// A header and the grid it describes: the header's lines decide how each sample reads.
TEST(ReadHeader, TheGridReadsAsItsHeaderSays) {
  const struct {
    const char* name;
    std::string lines;  // before the value lines
    std::string grid;
    std::vector<std::int32_t> want;
  } kCases[] = {
      {"real, no data -3.4e+38",
       "data type : real\r\nflag value : -3.4e+38\r\n",
       Floats({-3.4e+38, 7, -3.4e+38, -3.3e+38}),
       {N, 7, N, N + 1}},
      {"real, no data 0.1",
       "data type : real\r\nflag value : 0.1\r\n",
       Floats({0.1, 0.2, 2.5, 0.1}),
       {N, 0, 2, N}},
      // GDAL writes the float32 -3.4028235e+38 to seven digits; it stands for the floats
      // within 0.0000005e38 of its decimal (-FLT_MAX and the four floats above it), and no others.
      {"real, no data written to seven digits",
       "data type : real\r\nflag value : -3.402823e+38\r\n",
       Raw({0xFF7FFFFF, 0xFF7FFFFB, 0xFF7FFFFA, 0x40E00000}),
       {N, N, N + 1, 7}},
      // Written to six digits ("%g", a three-digit exponent): -FLT_MAX is within 5e32.
      {"real, no data written to six digits",
       "data type : real\r\nflag value : -3.40282e+038\r\n",
       Raw({0xFF7FFFFF, std::bit_cast<std::uint32_t>(-3.4027e38f), 0x40E00000, 0xFF7FFFFF}),
       {N, N + 1, 7, N}},
      // 0.1 counted to six digits: 0.1 +- 5e-7 holds 0.1000004, not 0.1000006.
      {"real, no data of one digit",
       "data type : real\r\nflag value : 0.1\r\n",
       Raw({std::bit_cast<std::uint32_t>(0.1000004f), std::bit_cast<std::uint32_t>(0.1000006f),
            std::bit_cast<std::uint32_t>(0.1f) - 1, 0x40E00000}),
       {N, 0, N, 7}},
      // An exact flag is the float itself: -9999.001 is data.
      {"real, no data exact",
       "data type : real\r\nflag value : -9999\r\n",
       Floats({-9999, -9999.001, -9998.999, 7}),
       {N, -9999, -9999, 7}},
      {"real, no data NaN",
       "data type : real\r\nflag value : nan\r\n",
       Raw({0x7FC00000, 0xFFC00000, 0x00000000, 0xC61C3C00}),
       {N, N, 0, -9999}},
      {"whole samples, flag none",
       "data type : byte\r\nflag value : none\r\n",
       std::string("\0\xff\x05\x07", 4),
       {0, 255, 5, 7}},
      {"byteorder, then byte order: the last line counts",
       "byteorder : BIG_ENDIAN\r\nbyte order : LITTLE_ENDIAN\r\n",
       std::string("\1\0\0\1\2\0\0\2", 8),
       {1, 256, 2, 512}},
      {"byte order, then byteorder",
       "byte order : LITTLE_ENDIAN\r\nBYTEORDER : BIG_ENDIAN\r\n",
       std::string("\1\0\0\1\2\0\0\2", 8),
       {256, 1, 512, 2}},
      {"a signed flag value",
       "data type : real\r\nflag value : +5\r\n",
       Floats({5, 6, 5, -5}),
       {N, 6, N, -5}},
      {"ascii numbers with signs, beyond the double range",
       "file type : ascii\r\n",
       "+5\r1e-400\r\n-1e-400\n+7e0",
       {5, 0, 0, 7}},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File("h.doc"), "columns : 4\r\nrows : 1\r\n" + c.lines + kValues);
    WriteFileBytes(dir.File("h.img"), c.grid);
    const HeaderInfo header = ReadHeader(dir.File("h.doc"));
    const GridData grid = GridData::Read(LockedFile::Open(dir.File("h.img")), header.grid.format);
    ASSERT_EQ(grid.view().sample_count(), c.want.size());
    for (std::size_t k = 0; k < c.want.size(); ++k)
      EXPECT_EQ(grid.view().Sample(k), c.want[k]) << k;
  }
}

// What tavrel-batch makes of a header: by Step 1's rules with why it gives no range, and read
// leniently. Every reason and range below is read off the header's text.
TEST(CheckHeader, SaysWhyAHeaderGivesNoRangeAndReadsItLenientlyOnlyThen) {
  const struct {
    const char* name;
    std::string bytes;
    std::optional<ValueRange> strict;  // empty: not usable
    std::string why;
    bool lenient_reads;  // a lenient reading may find more
    std::optional<ValueRange> lenient;
    std::string lenient_why;
  } kCases[] = {
      {"well formed", "min. value  : 1\r\nmax. value  : 9\r\n", ValueRange{1, 9}, "", false,
       ValueRange{1, 9}, ""},
      {"no value lines", "title : x\r\n", std::nullopt,
       "has no 'min. value  : ' line and no 'max. value  : ' line", false, std::nullopt,
       "has no 'min. value  : ' line and no 'max. value  : ' line"},
      {"no maximum line", "min. value  : 3\r\n", std::nullopt, "has no 'max. value  : ' line",
       false, std::nullopt, "has no 'max. value  : ' line"},
      {"other case", "MIN. VALUE  : 2\r\nmax. value  : 9\r\n", std::nullopt,
       "has no 'min. value  : ' line ('MIN. VALUE  : 2' is spaced or cased otherwise)", true,
       ValueRange{2, 9}, ""},
      {"other spacing, both", "min. value : -4\r\nMax.Value:\t12 \r\n", std::nullopt,
       "has no 'min. value  : ' line ('min. value : -4' is spaced or cased otherwise) and no "
       "'max. value  : ' line ('Max.Value:\t12 ' is spaced or cased otherwise)",
       true, ValueRange{-4, 12}, ""},
      // Lines ended by line feeds alone are lines, by default.
      {"line feeds alone", "min. value  : 1\nmax. value  : 9\n", ValueRange{1, 9}, "", false,
       ValueRange{1, 9}, ""},
      {"line feeds and other case", "title : t\nMin. Value : 5\nMax. Value : 7\n", std::nullopt,
       "has no 'min. value  : ' line ('Min. Value : 5' is spaced or cased otherwise) and no "
       "'max. value  : ' line ('Max. Value : 7' is spaced or cased otherwise)",
       true, ValueRange{5, 7}, ""},
      {"line feeds, no value lines", "title : t\ncolumns : 4\n", std::nullopt,
       "has no 'min. value  : ' line and no 'max. value  : ' line", false, std::nullopt,
       "has no 'min. value  : ' line and no 'max. value  : ' line"},
      {"line feeds, a CR LF at the end", "min. value  : 1\nmax. value  : 9\r\n", ValueRange{1, 9},
       "", false, ValueRange{1, 9}, ""},
      {"a good line wins over a close one",
       "Min. Value : 100\r\nmin. value  : 1\r\nmax. value  : 9\r\n", ValueRange{1, 9}, "", false,
       ValueRange{1, 9}, ""},
      {"a usable header with line feeds inside a line",
       "note : a\nb\r\nmin. value  : 1\r\nmax. value  : 9\r\n", ValueRange{1, 9}, "", false,
       ValueRange{1, 9}, ""},
      {"extent lines are not value lines", "min. X : 1\r\nmax. X : 2\r\n", std::nullopt,
       "has no 'min. value  : ' line and no 'max. value  : ' line", false, std::nullopt,
       "has no 'min. value  : ' line and no 'max. value  : ' line"},
      {"a real header with line feeds",
       "data type : real\nmin. value  : -0.5\nmax. value  : 2.25\n", ValueRange{-1, 3}, "", false,
       ValueRange{-1, 3}, ""},
      {"a real header, leniently", "data type : real\nmin. Value : -0.5\nmax. Value : 2.25\n",
       std::nullopt,
       "has no 'min. value  : ' line ('min. Value : -0.5' is spaced or cased otherwise) and no "
       "'max. value  : ' line ('max. Value : 2.25' is spaced or cased otherwise)",
       true, ValueRange{-1, 3}, ""},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File("h.doc"), c.bytes);
    const CheckedHeader strict = CheckHeader(dir.File("h.doc"), false);
    EXPECT_EQ(strict.info.usable, c.strict.has_value());
    if (c.strict) {
      EXPECT_EQ(strict.info.range, *c.strict);
    }
    EXPECT_EQ(strict.why, c.why);
    EXPECT_EQ(strict.lenient_reads, c.lenient_reads);
    const CheckedHeader lenient = CheckHeader(dir.File("h.doc"), true);
    EXPECT_EQ(lenient.info.usable, c.lenient.has_value());
    if (c.lenient) {
      EXPECT_EQ(lenient.info.range, *c.lenient);
    }
    EXPECT_EQ(lenient.why, c.lenient_why);
  }
}

// A header of line feeds alone reads as its twin of CR LF, grid lines and all; a value line that
// does not convert is an error in either, as it is for Step 1.
TEST(CheckHeader, LinesEndedByLineFeedsReadAsTheirTwinsOfCarriageReturns) {
  const std::string lines[] = {
      "file format : IDRISI Raster A.1",
      "data type   : real",
      "columns     : 21",
      "rows        : 3",
      "min. X      : 50.0",
      "max. X      : 70.0",
      "min. Y      : 50.0",
      "max. Y      : 70.0",
      "min. value  : 227.00",
      "max. value  : 412.00",
      "value units : metres",
      "flag value  : -3.402823e+38",
      "flag def`n  : missing data",
  };
  std::string crlf;
  std::string lf;
  for (const std::string& line : lines) {
    crlf += line + "\r\n";
    lf += line + "\n";
  }
  TempDir dir;
  WriteFileBytes(dir.File("crlf.doc"), crlf);
  WriteFileBytes(dir.File("lf.doc"), lf);
  const HeaderInfo want = ReadHeader(dir.File("crlf.doc"));
  const CheckedHeader got = CheckHeader(dir.File("lf.doc"), false);
  ASSERT_TRUE(want.usable);
  EXPECT_TRUE(got.info.usable);
  EXPECT_EQ(got.info.range, (ValueRange{227, 412}));
  EXPECT_EQ(got.info.grid.format.width, 21);
  EXPECT_EQ(got.info.grid.format.height, 3);
  EXPECT_EQ(got.info.grid.format.sample_type, SampleType::kFloat32);
  EXPECT_EQ(got.info.grid.format.no_data, want.grid.format.no_data);
  EXPECT_EQ(got.info.grid.format.no_data_slack, want.grid.format.no_data_slack);
  EXPECT_EQ(got.info.grid.extent, (MapExtent{50, 70, 50, 70}));
  EXPECT_EQ(got.info.grid.units, "metres");
  // The window keeps Step 1's rules: one line, which does not convert.
  EXPECT_THROW(ReadHeader(dir.File("lf.doc")), ConvertError);
  WriteFileBytes(dir.File("bad.doc"), "min. value  : 1x\nmax. value  : 9\n");
  EXPECT_THROW(CheckHeader(dir.File("bad.doc"), false), ConvertError);
}

// A colour picture (rgb24, its value lines triples) is refused, its header giving no range,
// whatever its line ends; the window's Step 1 still stops at it.
TEST(CheckHeader, ARgb24HeaderRefusesItsGridAlone) {
  const std::string header =
      "file format : IDRISI Raster A.1\r\ndata type   : rgb24\r\ncolumns     : 4\r\n"
      "rows        : 3\r\nmin. value  : 0 0 0\r\nmax. value  : 11 22 33\r\n";
  std::string feeds = header;
  std::erase(feeds, '\r');
  TempDir dir;
  for (const std::string& bytes : {header, feeds}) {
    SCOPED_TRACE(bytes.size());
    WriteFileBytes(dir.File("h.rdc"), bytes);
    for (const bool lenient : {false, true}) {
      const CheckedHeader checked = CheckHeader(dir.File("h.rdc"), lenient);
      EXPECT_FALSE(checked.info.usable);
      EXPECT_NE(checked.info.grid.refusal.find("rgb24"), std::string::npos);
      EXPECT_NE(checked.why.find("rgb24"), std::string::npos);
      EXPECT_FALSE(checked.lenient_reads);
    }
  }
  WriteFileBytes(dir.File("h.rdc"), header);
  try {
    ReadHeader(dir.File("h.rdc"));
    ADD_FAILURE() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'0 0 0' is not a valid integer value");
  }
}

// A header Step 1 reads is read the same leniently, grid lines and all, even where a lenient
// reading of its lines would differ; one Step 1 cannot convert stays an error.
TEST(CheckHeader, LenientReadingLeavesHeadersStep1ReadsAsTheyRead) {
  TempDir dir;
  // Leniently, the second minimum line would count (4) and a line feed would end the title
  // line, making "columns : 7" a line of its own.
  WriteFileBytes(dir.File("h.doc"),
                 "title : x\ncolumns : 7\r\ncolumns : 3\r\nrows : 2\r\nmin. value  : 1\r\n"
                 "MIN. VALUE : 4\r\nmax. value  : 9\r\n");
  for (const bool lenient : {false, true}) {
    SCOPED_TRACE(lenient);
    const CheckedHeader header = CheckHeader(dir.File("h.doc"), lenient);
    EXPECT_TRUE(header.info.usable);
    EXPECT_EQ(header.info.range, (ValueRange{1, 9}));
    EXPECT_EQ(header.info.grid.format.width, 3);
    EXPECT_EQ(header.info.grid.format.height, 2);
    EXPECT_EQ(header.info.grid.format.width, ReadHeader(dir.File("h.doc")).grid.format.width);
  }
  WriteFileBytes(dir.File("bad.doc"), "min. value  : 1x\r\nmax. value  : 9\r\n");
  for (const bool lenient : {false, true}) {
    SCOPED_TRACE(lenient);
    EXPECT_THROW(CheckHeader(dir.File("bad.doc"), lenient), ConvertError);
  }
}

// Value lines that Step 1 fails to convert for their blanks convert when read leniently.
TEST(CheckHeader, LenientReadingConvertsValueLinesOfOtherBlanks) {
  const struct {
    const char* name;
    std::string bytes;
    ValueRange range;
  } kCases[] = {
      {"indented", "  min. value  : 5\r\n\tmax. value  : 8\r\n", {5, 8}},
      {"blanks after the value", "min. value  : -3 \t\r\nmax. value  : 4  \r\n", {-3, 4}},
      {"other case too", "  MIN. VALUE: 5\r\nmax. value  : 8 \r\n", {5, 8}},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File("h.doc"), c.bytes);
    EXPECT_THROW(CheckHeader(dir.File("h.doc"), false), ConvertError);
    const CheckedHeader header = CheckHeader(dir.File("h.doc"), true);
    EXPECT_TRUE(header.info.usable);
    EXPECT_EQ(header.info.range, c.range);
  }
}

}  // namespace
}  // namespace tavrel
