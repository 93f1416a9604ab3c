#include "grid/gdal_raster.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

// CF times against Python's datetime over the same units (the dates recorded from it).
TEST(CfTimeText, GivesTheDateOfATimeInItsUnits) {
  struct Case {
    double value;
    const char* units;
    const char* want;
  };
  const Case cases[] = {
      {0, "days since 1950-01-01", "1950-01-01"},
      {62.25, "days since 1950-01-01", "1950-03-04T06:00:00"},
      {36525, "days since 1900-01-01 00:00:00", "2000-01-02"},
      {-1, "days since 2000-03-01", "2000-02-29"},
      {90, "minutes since 2020-12-31 23:00", "2021-01-01T00:30:00"},
      {86399, "seconds since 1970-01-01T00:00:00Z", "1970-01-01T23:59:59"},
      {24, "hours since 2000-1-30 12:00:00", "2000-01-31T12:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(CfTimeText(c.value, c.units).value_or("none"), c.want);
  }
}

TEST(CfTimeText, GivesNothingForUnitsThatAreNoTime) {
  for (const char* units : {"degC", "days", "months since 2000-01-01", "days since 2000-13-01",
                            "weeks since 1950-01-01", ""}) {
    SCOPED_TRACE(units);
    EXPECT_FALSE(CfTimeText(3, units).has_value());
  }
}

// A path names a file: GDAL's virtual file systems, protocols, connection strings and anything
// that is not a plain file are refused, before GDAL sees the name.
TEST(RefusedRasterPath, TakesPlainFilesAlone) {
  testing::TempDir dir;
  const std::string file = dir.File("dem.tif");
  testing::WriteFileBytes(file, "x");
  std::filesystem::create_directory(dir.File("folder"));
  EXPECT_FALSE(RefusedRasterPath(file).has_value());
  struct Case {
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {"/vsizip/" + file + "/a.tif", "virtual file systems"},
      {"/vsicurl/http://localhost/a.tif", "virtual file systems"},
      {"http://localhost/a.tif", "protocol or connection"},
      {"NETCDF:\"" + file + "\":sst", "protocol or connection"},
      {"PG:dbname=x", "protocol or connection"},
      {dir.File("folder"), "is not a plain file"},
      {"/dev/null", "is not a plain file"},
      {dir.File("missing.tif"), "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<std::string> refused = RefusedRasterPath(c.path);
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find(c.says), std::string::npos) << *refused;
  }
}

}  // namespace
}  // namespace tavrel
