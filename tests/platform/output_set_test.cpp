#include "platform/output_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/text_file.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

void WriteNew(const std::string& path, const std::string& line) {
  TextWriter file(path, TextWriter::Create::kNew);
  file.WriteLine(line);
  file.Close();
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(OutputSet, FinalNamesChangeOnlyAtCommitAndLinksAreReplacedNotFollowed) {
  TempDir dir;
  TempDir outside;
  WriteFileBytes(dir.File("a.png"), "old png");
  WriteFileBytes(outside.File("victim"), "not ours");
  ::symlink(outside.File("victim").c_str(), dir.File("a.colors").c_str());

  OutputSet outputs;
  const std::string colors = outputs.Stage(dir.File("a.colors"));
  const std::string png = outputs.Stage(dir.File("a.png"));
  EXPECT_NE(colors, png);
  EXPECT_EQ(colors.substr(0, dir.path().size() + 2), dir.path() + "/.");
  WriteNew(colors, "new colours");
  WriteNew(png, "new png");
  EXPECT_EQ(ReadFileBytes(dir.File("a.png")), "old png");  // not in place before the commit

  outputs.Commit();
  EXPECT_EQ(outputs.moved(), 2u);
  EXPECT_EQ(ReadFileBytes(dir.File("a.png")), "new png\r\n");
  EXPECT_FALSE(IsLink(dir.File("a.colors")));
  EXPECT_EQ(ReadFileBytes(dir.File("a.colors")), "new colours\r\n");
  EXPECT_EQ(ReadFileBytes(outside.File("victim")), "not ours");
  EXPECT_FALSE(FileExists(colors));
}

TEST(OutputSet, WithoutACommitTheTemporaryFilesGoAndTheOldFilesStay) {
  TempDir dir;
  WriteFileBytes(dir.File("a.png"), "old png");
  std::string temp;
  {
    OutputSet outputs;
    temp = outputs.Stage(dir.File("a.png"));
    WriteNew(temp, "half");
  }
  EXPECT_FALSE(FileExists(temp));
  EXPECT_EQ(ReadFileBytes(dir.File("a.png")), "old png");
}

TEST(OutputSet, AFailedRenameSaysWhichFileAndLeavesTheRest) {
  TempDir dir;
  ::mkdir(dir.File("a.colors").c_str(), 0755);  // a folder under the final name
  WriteFileBytes(dir.File("a.png"), "old png");
  std::string png;
  {
    OutputSet outputs;
    WriteNew(outputs.Stage(dir.File("a.colors")), "c");
    png = outputs.Stage(dir.File("a.png"));
    WriteNew(png, "p");
    EXPECT_THROW(outputs.Commit(), IoError);
    EXPECT_EQ(outputs.moved(), 0u);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("a.png")), "old png");
  EXPECT_FALSE(FileExists(png));
}

}  // namespace
}  // namespace tavrel
