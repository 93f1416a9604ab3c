#include "film/folder_film.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;

TEST(NaturalLess, DigitsCompareByValue) {
  struct Case {
    std::vector<std::string> names;  // in the expected order
  } cases[] = {
      {{"t2", "t10", "t100"}},
      {{"a", "a1", "a2b", "a2c", "a10"}},
      {{"day_1.img", "day_2.img", "day_9.img", "day_10.img", "day_11.img"}},
      {{"x07", "x7", "x8"}},  // equal values: the bytes decide
      {{"2020-1-5", "2020-1-12", "2020-2-1", "2020-10-1"}},
      {{"B1", "a1", "b1"}},                                 // letters by their bytes
      {{"99999999999999999999", "100000000000000000000"}},  // beyond any integer type
  };
  for (const Case& c : cases) {
    std::vector<std::string> shuffled(c.names.rbegin(), c.names.rend());
    std::sort(shuffled.begin(), shuffled.end(), NaturalLess);
    EXPECT_EQ(shuffled, c.names);
    for (const std::string& name : c.names) EXPECT_FALSE(NaturalLess(name, name)) << name;
  }
}

TEST(FrameLabel, NameAndHeaderKeys) {
  TempDir dir;
  const std::string header = dir.File("t2.doc");
  testing::WriteFileBytes(header,
                          "file title  : Rain 2021-06-02\r\ncolumns     : 4\r\n"
                          "date        : 2021-06-02 \r\nsource:radar\r\nsource : second\r\n");
  struct Case {
    const char* text;
    const char* label;
  } cases[] = {
      {"{name}", "t2"},
      {"{date}", "2021-06-02"},
      {"{name}: {file title}", "t2: Rain 2021-06-02"},
      {"from {source}", "from radar"},  // the first line of a key
      {"{missing} and {name", "{missing} and {name"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FrameLabel(c.text, "t2.img", header), c.label);
  }
  EXPECT_EQ(FrameLabel("{name} {date}", "x.img", dir.File("none.doc")), "x {date}");
}

TEST(MixedSizes, NamesOneGridOfEachSize) {
  EXPECT_FALSE(MixedSizes({{"a.img", {4, 3}}, {"b.img", {4, 3}}}));
  EXPECT_EQ(MixedSizes({{"a.img", {4, 3}}, {"b.img", {4, 3}}, {"c.img", {3, 4}}}),
            "the grids differ in size: a.img is 4 x 3, c.img is 3 x 4");
}

TEST(FilmPath, BesideTheGridsNamedByTheFolder) {
  EXPECT_EQ(FilmPath("data/rain", "apng"), "data/rain/rain.tavrel.apng");
  EXPECT_EQ(FilmPath("/x/y/", "apng"), "/x/y/y.tavrel.apng");
  const std::string own = std::filesystem::current_path().filename().string();
  EXPECT_EQ(FilmPath(".", "apng"), "./" + own + ".tavrel.apng");
}

}  // namespace
}  // namespace tavrel
