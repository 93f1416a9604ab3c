#include "outputs/color_table_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/errors.h"
#include "render/color_table.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

std::string TableFile(const TempDir& dir, std::int32_t min, std::int32_t max,
                      const ColorPair& colors) {
  WriteColorTable(dir.File("a.img"), MakeColorRamp(min, max, colors));
  return ReadFileBytes(dir.File("a.img.colors"));
}

TEST(WriteColorTable, WritesOneCrLfLinePerValueBelowTheMaximum) {
  TempDir dir;
  EXPECT_EQ(TableFile(dir, -5, -2, {0, 0, 0, 255, 255, 255}),
            "-5 = #555555\r\n-4 = #AAAAAA\r\n-3 = #FFFFFF\r\n");
  EXPECT_EQ(TableFile(dir, 0, 4, {0, 0, 0, 255, 0, 10}),
            "0 = #400002\r\n1 = #800005\r\n2 = #BF0008\r\n3 = #FF000A\r\n");
}

TEST(WriteColorTable, ReplacesAnExistingFileAndWritesNothingForAnInvertedRange) {
  TempDir dir;
  WriteFileBytes(dir.File("a.img.colors"), std::string(5000, 'x'));
  EXPECT_EQ(TableFile(dir, 10, 11, {0, 0, 0, 1, 2, 3}), "10 = #010203\r\n");
  EXPECT_EQ(TableFile(dir, 9999, -9999, {0, 0, 0, 1, 2, 3}), "");
}

TEST(WriteColorTable, FailureToCreateIsAnIoErrorWithThePlatformText) {
  TempDir dir;
  const ColorTable table = MakeColorRamp(0, 1, {});
  ::mkdir(dir.File("b.img.colors").c_str(), 0755);  // a folder where the file would go
  const struct {
    std::string grid;
    int code;
    const char* message;
  } kCases[] = {{dir.File("missing/a.img"), 2, "File not found"},
                {dir.File("b.img"), 5, "File access denied"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.grid);
    try {
      WriteColorTable(c.grid, table);
      ADD_FAILURE() << "no error";
    } catch (const IoError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace tavrel
