/*
 * Checks how WalkFolderPath follows a path, with and without making folders, against real files
 * and links that the fixture lays out in a temporary folder. An empty result means nothing is in
 * the way. Otherwise the result names the part where the walk stopped, what stands there and,
 * where the system refused it, the error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// A folder holding what stands in a path's way: a file, a link to a folder, a link to nothing.
class FolderPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root("real/inner"));
    testing::WriteFileBytes(root("file"), "x");
    fs::create_directory_symlink(root("real"), root("link"));
    fs::create_symlink(root("nowhere"), root("dangling"));
  }
  std::string root(const std::string& name) const { return dir_.File(name); }

  testing::TempDir dir_;
};

TEST_F(FolderPathTest, MakesEveryMissingFolderButNeverThroughALink) {
  struct Case {
    const char* name;
    const char* path;      // below the test's folder
    const char* stops_at;  // the part in the way, or nullptr
    // Compared only in rows that have stops_at; the kNone of the others just fills the field.
    EntryType type;
  };
  const Case cases[] = {
      {"a folder that is there", "real/inner", nullptr, EntryType::kNone},
      {"new folders below one that is there", "real/a/b/c", nullptr, EntryType::kNone},
      {"dots taken as the system takes them", "real/./d/../e", nullptr, EntryType::kNone},
      {"a link to a folder", "link", "link", EntryType::kLink},
      {"a folder below a link", "link/new", "link", EntryType::kLink},
      {"a link to nothing", "dangling/new", "dangling", EntryType::kLink},
      {"a file", "file", "file", EntryType::kFile},
      {"a folder below a file", "file/new", "file", EntryType::kFile},
  };
  // Looking comes first, while the new folders of the table are still missing. In the other order
  // it would find them already made.
  for (const bool make : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (make ? ", made" : ", looked at"));
      const std::string path = root(c.path);
      const std::optional<FolderPathProblem> problem = WalkFolderPath(path, make);
      if (!c.stops_at) {
        EXPECT_FALSE(problem) << problem->part;
        // symlink_status does not follow a link in the last part, so only a real folder counts.
        // For "real/./d/../e" the system needs d to exist before it can go back up, so making has
        // to create d as well as e.
        EXPECT_EQ(fs::is_directory(fs::symlink_status(path)), make || fs::exists(path));
        continue;
      }
      ASSERT_TRUE(problem);
      // The part is reported as a path from the start, not as a bare name: "link/new" stops at the
      // full path of "link".
      EXPECT_EQ(problem->part, root(c.stops_at));
      EXPECT_EQ(problem->type, c.type);
    }
  }
  // Nothing was made through the links.
  EXPECT_TRUE(fs::is_empty(root("real/inner")));
  // Following "link/new" would have made this folder, as the link points to "real".
  EXPECT_FALSE(fs::exists(root("real/new")));
  EXPECT_FALSE(fs::exists(root("nowhere")));
}

TEST_F(FolderPathTest, LookingMakesNothing) {
  EXPECT_FALSE(WalkFolderPath(root("real/x/y"), /*make=*/false));
  EXPECT_FALSE(fs::exists(root("real/x")));
}

TEST_F(FolderPathTest, SaysWhyAFolderCannotBeMade) {
  // A name longer than any file system takes: refused whoever runs the test.
  const std::string too_long = root("real/" + std::string(300, 'n'));
  for (const bool make : {false, true}) {
    SCOPED_TRACE(make);
    // The part "below" makes the path go on past the bad name, so the test shows that the walk
    // reports the part that failed and not the whole path.
    const std::optional<FolderPathProblem> problem = WalkFolderPath(too_long + "/below", make);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->part, too_long);
    EXPECT_EQ(problem->type, EntryType::kNone);
    EXPECT_EQ(problem->error, ENAMETOOLONG);
  }
}

}  // namespace
}  // namespace tavrel
