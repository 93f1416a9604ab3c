#include "batch/raster_inputs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace tavrel {
namespace {

// --include takes the folder's plain files its patterns match, but never Tavrel's own outputs
// beside them (of a raster or of its bands), GDAL's side files, folders or the grids taken.
TEST(IncludedFiles, TakesMatchingFilesButNotTheOutputsBesideThem) {
  testing::TempDir dir;
  const std::vector<std::string> files = {"dem.tif",
                                          "dem.tif.png",
                                          "dem.tif.colors",
                                          "dem.tif.pgw",
                                          "dem.tif.png.aux.xml",
                                          "sst.nc",
                                          "sst.nc.t0001.png",
                                          "sst.nc.t0012.colors",
                                          "b.tif.aux.xml",
                                          ".hidden.tif",
                                          "notes.txt",
                                          "taken.tif",
                                          "z.TIF",
                                          "a.png"};
  for (const std::string& name : files) testing::WriteFileBytes(dir.File(name), "x");
  std::filesystem::create_directory(dir.File("folder.tif"));
  std::vector<std::string> entries = files;
  entries.push_back("folder.tif");
  EXPECT_EQ(
      IncludedFiles(dir.File(""), entries, {"*.tif", "*.nc", "*.png", "*.TIF"}, {"taken.tif"}),
      (std::vector<std::string>{"a.png", "dem.tif", "sst.nc", "z.TIF"}));
  EXPECT_TRUE(IncludedFiles(dir.File(""), entries, {}, {}).empty());
}

TEST(IncludedName, MatchesShellPatternsWithHiddenNamesByTheirOwnDot) {
  struct Case {
    const char* name;
    bool want;
  };
  const Case cases[] = {{"dem.tif", true},
                        {"dem.tiff", false},
                        {".dem.tif", false},
                        {"sst_2020.nc", true},
                        {"sst.nc4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IncludedName(c.name, {"*.tif", "sst_????.nc"}), c.want);
  }
  EXPECT_TRUE(IncludedName(".dem.tif", {".*.tif"}));
}

}  // namespace
}  // namespace tavrel
