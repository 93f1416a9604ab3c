#include "batch/batch_command.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

using Args = std::vector<std::string>;

TEST(BatchOptions, DefaultsAreTheWindowsColorsAndEveryProcessor) {
  const BatchOptions options = ParseBatchOptions({"grids"});
  EXPECT_EQ(options.folder, "grids");
  EXPECT_EQ(options.start_color, RGB(255, 0, 0));
  EXPECT_EQ(options.end_color, RGB(0, 128, 0));
  EXPECT_EQ(options.jobs, 0);
  EXPECT_FALSE(options.auto_range);
  EXPECT_EQ(options.shard.index, 1);
  EXPECT_EQ(options.shard.count, 1);
  EXPECT_FALSE(options.quiet);
}

TEST(BatchOptions, ReadsEveryOptionInEitherSpelling) {
  struct Case {
    const char* name;
    Args args;
    void (*check)(const BatchOptions&);
  };
  const Case cases[] = {
      {"colours",
       {"--start-color", "0000ff", "--end-color=#FFFF00", "d"},
       [](const BatchOptions& o) {
         EXPECT_EQ(o.start_color, RGB(0, 0, 255));
         EXPECT_EQ(o.end_color, RGB(255, 255, 0));
       }},
      {"jobs", {"--jobs", "3", "d"}, [](const BatchOptions& o) { EXPECT_EQ(o.jobs, 3); }},
      {"jobs=", {"--jobs=256", "d"}, [](const BatchOptions& o) { EXPECT_EQ(o.jobs, 256); }},
      {"-j N", {"-j", "4", "d"}, [](const BatchOptions& o) { EXPECT_EQ(o.jobs, 4); }},
      {"-jN", {"-j2", "d"}, [](const BatchOptions& o) { EXPECT_EQ(o.jobs, 2); }},
      {"shard",
       {"--shard", "2/5", "d"},
       [](const BatchOptions& o) {
         EXPECT_EQ(o.shard.index, 2);
         EXPECT_EQ(o.shard.count, 5);
       }},
      {"flags",
       {"-q", "--auto-range", "d"},
       [](const BatchOptions& o) {
         EXPECT_TRUE(o.quiet);
         EXPECT_TRUE(o.auto_range);
       }},
      {"folder after --",
       {"--", "-odd name"},
       [](const BatchOptions& o) { EXPECT_EQ(o.folder, "-odd name"); }},
      {"help needs no folder", {"--help"}, [](const BatchOptions& o) { EXPECT_TRUE(o.help); }},
      {"version", {"--version"}, [](const BatchOptions& o) { EXPECT_TRUE(o.version); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchOptions options;
    ASSERT_NO_THROW(options = ParseBatchOptions(c.args));
    c.check(options);
    if (!options.help && !options.version) {
      EXPECT_FALSE(options.folder.empty());
    }
  }
}

TEST(BatchOptions, RefusesBadCommandLinesWithAClearMessage) {
  struct Case {
    Args args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "no FOLDER given"},
      {{"a", "b"}, "one FOLDER only, not 'a' and 'b'"},
      {{"--start-color", "F00", "d"}, "--start-color: 'F00' is not a colour; give six"},
      {{"--end-color", "GG0000", "d"}, "--end-color: 'GG0000' is not a colour"},
      {{"--start-color", "FF00001", "d"}, "'FF00001' is not a colour"},
      {{"--end-color"}, "--end-color needs a value"},
      {{"--jobs", "0", "d"}, "--jobs: '0' is not a number of jobs from 1 to 256"},
      {{"--jobs", "257", "d"}, "'257' is not a number of jobs"},
      {{"-j", "-1", "d"}, "'-1' is not a number of jobs"},
      {{"--jobs", "two", "d"}, "'two' is not a number of jobs"},
      {{"--shard", "0/4", "d"}, "--shard: '0/4' is not a slice K/N"},
      {{"--shard", "5/4", "d"}, "'5/4' is not a slice"},
      {{"--shard", "4", "d"}, "'4' is not a slice"},
      {{"--shard", "1/2/3", "d"}, "'1/2/3' is not a slice"},
      {{"--shard", "+1/2", "d"}, "'+1/2' is not a slice"},
      {{"--shard", "1/99999999999", "d"}, "'1/99999999999' is not a slice"},
      {{"--quiet=yes", "d"}, "--quiet takes no value"},
      {{"--colour", "d"}, "unknown option '--colour'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      ParseBatchOptions(c.args);
      ADD_FAILURE() << "no error";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace tavrel
