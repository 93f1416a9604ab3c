#include "grid/gdal_raster.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "grid/gdal_module.h"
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

// Bands of rows aligned with the file's blocks: whole block rows, or an even share of one (the
// rows worked out by hand).
TEST(AlignedBandRows, KeepsEachBandWithinBlockRowsOrAcrossWholeOnes) {
  struct Case {
    int rows;
    int block_height;
    int want;
  };
  const Case cases[] = {
      {52, 256, 32},    // 256-row tiles: 32 rows, 8 bands a tile row
      {52, 16, 48},     // strips of 16 rows: 3 strips a band
      {52, 1, 52},      // rows one by one (a NetCDF's): as asked
      {52, 0, 52},      // no block size known
      {52, 52, 52},     // exactly a block row
      {52, 53, 1},      // a prime block height: a row at a time
      {1, 256, 1},      // rows so wide that a band is one row
      {724, 512, 512},  // one block row of 512
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, blocks of " + std::to_string(c.block_height));
    EXPECT_EQ(AlignedBandRows(c.rows, c.block_height), c.want);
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
