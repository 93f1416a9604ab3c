#include "convert/grid_conversion.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>

#include "png/png_binding.h"
#include "render/grid_stream.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::FileExists;
using testing::TempDir;
using testing::WriteFileBytes;
using Status = GridConversion::Status;

// 300 x 200 little-endian 16-bit samples climbing along the rows, or what a case writes instead.
constexpr GridFormat kFormat{
    300, 200, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary};

GridDescription Described(const GridFormat& format, const std::string& refusal = {}) {
  GridDescription grid;
  grid.format = format;
  grid.refusal = refusal;
  return grid;
}

std::string GridBytes() {
  std::string bytes;
  for (int y = 0; y < kFormat.height; ++y) {
    for (int x = 0; x < kFormat.width; ++x) {
      const int v = (x + y) % 250;
      bytes += static_cast<char>(v & 0xFF);
      bytes += static_cast<char>(v >> 8);
    }
  }
  return bytes;
}

// Each rule of the policy, on and off, on a grid it makes a difference to: the status, the
// reason's start, and which files are in place after.
TEST(ConvertGridFile, EachRuleOfThePolicyDecidesWhatBecomesOfAGrid) {
  ASSERT_TRUE(LoadPngLibrary(kPngLibraryName));
  const struct {
    const char* name;
    const char* bytes;  // the grid file's; nullptr: the standard sample grid; "": no file
    GridDescription grid;
    std::optional<ValueRange> range;
    std::function<void(ConversionPolicy&)> rule;
    Status status;
    const char* reason;  // the start of the reason
    bool png;
    bool colors;
  } kCases[] = {
      {"a missing grid",
       "",
       Described(kFormat),
       {},
       {},
       Status::kUnreadable,
       "File not found",
       false,
       false},
      {"a missing grid is white when unreadable grids are",
       "",
       Described(kFormat),
       {},
       [](ConversionPolicy& p) { p.blank_when_unreadable = true; },
       Status::kConverted,
       "",
       true,
       false},
      {"an ascii grid of words",
       "1 2 three",
       Described(
           {3, 1, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kAscii}),
       {},
       {},
       Status::kUnreadable,
       "'three' at line 1, column 5 is not a number",
       false,
       false},
      {"an ascii grid of words is white when unreadable grids are",
       "1 2 three",
       Described(
           {3, 1, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kAscii}),
       {},
       [](ConversionPolicy& p) { p.blank_when_unreadable = true; },
       Status::kConverted,
       "",
       true,
       false},
      {"a description that refuses the grid",
       nullptr,
       Described(kFormat, "no reader for it"),
       {},
       {},
       Status::kRefused,
       "no reader for it",
       false,
       false},
      {"a refusal not honoured",
       nullptr,
       Described(kFormat, "no reader for it"),
       {},
       [](ConversionPolicy& p) { p.honours_refusal = false; },
       Status::kConverted,
       "",
       true,
       true},
      {"a picture larger than the policy's, before the grid is opened",
       "",
       Described({20000, 20000, SampleType::kInt16, ByteOrder::kLittleEndian, -9999,
                  SampleStorage::kBinary}),
       {},
       [](ConversionPolicy& p) { p.most_picture_bytes = 1'000'000'000; },
       Status::kRefused,
       "its picture would be 20000 x 20000 pixels, 1.6 GB at 4 bytes a pixel",
       false,
       false},
      {"a file far shorter than its header describes",
       "12",
       Described({3000, 3000, SampleType::kInt16, ByteOrder::kLittleEndian, -9999,
                  SampleStorage::kBinary}),
       {},
       {},
       Status::kRefused,
       "the grid file holds 2 bytes",
       false,
       false},
      {"a range too wide, checked before the grid is opened", "", Described(kFormat),
       ValueRange{0, INT_MAX}, [](ConversionPolicy& p) { p.checks_range = true; }, Status::kFailed,
       "The value range 0 to 2147483647 is too wide", false, false},
      {"a range too wide, not checked before",
       "",
       Described(kFormat),
       ValueRange{0, INT_MAX},
       {},
       Status::kUnreadable,
       "File not found",
       false,
       false},
      {"a grid painted by bands, stopped",
       nullptr,
       Described(kFormat),
       {},
       [](ConversionPolicy& p) {
         p.by_bands = true;
         p.stop = [] { return true; };
       },
       Status::kStopped,
       "stopped before its picture was whole",
       false,
       false},
      {"a grid held whole is not stopped",
       nullptr,
       Described(kFormat),
       {},
       [](ConversionPolicy& p) { p.stop = [] { return true; }; },
       Status::kConverted,
       "",
       true,
       true},
  };
  SetBandedGridCellsForTesting(1000);  // every grid past a thousand cells, when by bands
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("g.img");
    if (!c.bytes) {
      WriteFileBytes(path, GridBytes());
    } else if (*c.bytes) {
      WriteFileBytes(path, c.bytes);
    }
    RenderSettings settings;
    settings.range = c.range;
    ConversionPolicy policy;
    if (c.rule) c.rule(policy);
    const GridConversion conversion =
        ConvertGridFile(path, c.grid, settings, OutputSettings{}, policy);
    EXPECT_EQ(conversion.status, c.status);
    EXPECT_TRUE(conversion.reason.starts_with(c.reason)) << conversion.reason;
    EXPECT_EQ(conversion.error != nullptr, c.status != Status::kConverted);
    EXPECT_EQ(FileExists(path + ".png"), c.png);
    EXPECT_EQ(FileExists(path + ".colors"), c.colors);
    if (c.png && !c.colors) {
      // A white picture of the grid's size.
      const QImage png(QString::fromStdString(path + ".png"));
      ASSERT_EQ(png.width(), c.grid.format.width);
      ASSERT_EQ(png.height(), c.grid.format.height);
      for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x) ASSERT_EQ(png.pixel(x, y), qRgb(255, 255, 255));
      }
    }
  }
  SetBandedGridCellsForTesting(0);
  FreePngLibrary();
}

// An output that cannot be written leaves the grid's other files as they were and says which.
TEST(ConvertGridFile, AnOutputThatCannotBeWrittenIsNamedAndNothingIsPutInPlace) {
  ASSERT_TRUE(LoadPngLibrary(kPngLibraryName));
  TempDir dir;
  const std::string path = dir.File("g.img");
  WriteFileBytes(path, GridBytes());
  std::filesystem::create_directory(path + ".png");  // a folder where the PNG goes
  const GridConversion conversion = ConvertGridFile(path, Described(kFormat), RenderSettings{},
                                                    OutputSettings{}, ConversionPolicy{});
  EXPECT_EQ(conversion.status, Status::kNotWritten);
  EXPECT_EQ(conversion.outputs.failed, ".png");
  EXPECT_FALSE(FileExists(path + ".colors"));
  FreePngLibrary();
}

// Every kind of error (platform/errors.h) becomes the status its kind says, with its own text.
TEST(StatusOfError, EachKindOfErrorHasItsStatus) {
  const struct {
    const char* name;
    std::exception_ptr error;
    Status status;
    const char* reason;
  } kCases[] = {
      {"refused", std::make_exception_ptr(GridRefusedError("far too short")), Status::kRefused,
       "far too short"},
      {"a file that does not read", std::make_exception_ptr(IoError::FromErrno(ENOENT)),
       Status::kUnreadable, "File not found"},
      {"a number that does not read", std::make_exception_ptr(ConvertError("'x' is not a number")),
       Status::kUnreadable, "'x' is not a number"},
      {"stopped", std::make_exception_ptr(StopRequested()), Status::kStopped,
       "stopped before its picture was whole"},
      {"no memory", std::make_exception_ptr(std::bad_alloc()), Status::kFailed, "Out of memory"},
      {"no memory, our own", std::make_exception_ptr(OutOfMemoryError()), Status::kFailed,
       "Out of memory"},
      {"a range too wide", std::make_exception_ptr(RangeError("too wide")), Status::kFailed,
       "too wide"},
      {"any other", std::make_exception_ptr(std::runtime_error("zlib failed")), Status::kFailed,
       "zlib failed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto [status, reason] = StatusOfError(c.error);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(reason, c.reason);
  }
}

}  // namespace
}  // namespace tavrel
