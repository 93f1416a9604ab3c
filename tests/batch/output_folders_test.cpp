#include "batch/output_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class OutputFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"a/data/2024", "b/data", "c/other", "d/data-2"}) {
      fs::create_directories(dir_.File(folder));
    }
    testing::WriteFileBytes(dir_.File("a/data/dem.tif"), "x");
  }
  std::string In(const std::string& name) const { return dir_.File(name); }

  testing::TempDir dir_;
};

TEST_F(OutputFoldersTest, WithoutAnOutputFolderOutputsStayBesideTheirInputs) {
  const OutputFolders beside;
  EXPECT_FALSE(beside.separate());
  EXPECT_EQ(beside.For(In("a/data/2024"), In("a/data"), "2024"), In("a/data/2024"));
}

TEST_F(OutputFoldersTest, OneInputMirrorsItsFoldersUnderTheOutputFolder) {
  // The same folder by three names, and a file of it, are one input.
  const OutputFolders out("out", {In("a/data"), In("a/data/."), In("a/data/dem.tif")});
  EXPECT_TRUE(out.separate());
  EXPECT_EQ(out.For(In("a/data"), In("a/data"), ""), "out");
  EXPECT_EQ(out.For(In("a/data/2024"), In("a/data"), "2024"), "out/2024");
  EXPECT_EQ(out.For(In("a/data"), In("a/data/dem.tif"), ""), "out");
  EXPECT_EQ(out.For(In("a/data/x/y"), In("a/data"), "x/y"), "out/x/y");
}

TEST_F(OutputFoldersTest, SeveralInputsTakeTheirNamesTheSameNamesToldApartInTheirOrder) {
  const OutputFolders out(
      "out", {In("a/data"), In("b/data"), In("c/other"), In("d/data-2"), In("a/data/")});
  struct Case {
    const char* folder;
    const char* input;
    const char* below;
    const char* want;
  };
  const Case cases[] = {
      {"a/data", "a/data", "", "out/data"},
      {"a/data/2024", "a/data", "2024", "out/data/2024"},
      {"b/data", "b/data", "", "out/data-2"},
      {"c/other", "c/other", "", "out/other"},
      // A folder named as another's told-apart name takes one of its own.
      {"d/data-2", "d/data-2", "", "out/data-2-2"},
      // A file counts as its folder.
      {"a/data", "a/data/dem.tif", "", "out/data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(out.For(In(c.folder), In(c.input), c.below), c.want);
  }
}

TEST_F(OutputFoldersTest, TheOrderGivenDecidesWhoKeepsTheName) {
  const OutputFolders out("out", {In("b/data"), In("a/data")});
  EXPECT_EQ(out.For(In("b/data"), In("b/data"), ""), "out/data");
  EXPECT_EQ(out.For(In("a/data"), In("a/data"), ""), "out/data-2");
}

TEST_F(OutputFoldersTest, AnInputThatIsNotThereStillTakesItsName) {
  // The run fails it; the others go where they go when it is there.
  const OutputFolders out("out", {In("gone/data"), In("a/data"), In("c/other")});
  EXPECT_EQ(out.For(In("a/data"), In("a/data"), ""), "out/data-2");
  EXPECT_EQ(out.For(In("c/other"), In("c/other"), ""), "out/other");
}

TEST_F(OutputFoldersTest, AnOutputFolderThatCannotTakeOutputsIsRefused) {
  fs::create_directory_symlink(In("c/other"), In("link"));
  struct Case {
    const char* name;
    std::string dir;
    const char* says;  // empty: usable
  };
  const Case cases[] = {
      {"a new folder", In("new/out"), ""},
      {"a folder of its own", In("c/other"), ""},
      {"a file", In("a/data/dem.tif"), "is a file, not a folder"},
      {"a link", In("link"), "is a symbolic link"},
      {"below a link", In("link/out"), "is a symbolic link"},
      {"an input", In("a/data/."), "is the folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> why = OutputDirProblem(c.dir, {In("a/data"), In("b/data")});
    if (*c.says == '\0') {
      EXPECT_FALSE(why) << *why;
    } else {
      ASSERT_TRUE(why);
      EXPECT_NE(why->find(c.says), std::string::npos) << *why;
    }
  }
  EXPECT_FALSE(fs::exists(In("new")));  // looked at, never made
}

}  // namespace
}  // namespace tavrel
