#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/errors.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

std::vector<std::string> ReadLines(const std::string& path) {
  TextReader reader(path);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  return lines;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> want;
};

TEST(TextReader, SplitsAtCrOrCrLfAndStopsAtCtrlZ) {
  const ReadCase kCases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"CR alone", "a\rb", {"a", "b"}},
      {"lone LF is a character", "a\nb\n", {"a\nb\n"}},
      {"LF CR", "a\n\rb", {"a\n", "b"}},
      {"empty lines", "\r\n\r\nx", {"", "", "x"}},
      {"Ctrl-Z ends the file", std::string("a\r\nb\x1a\r\nc"), {"a", "b"}},
      {"Ctrl-Z first",
       std::string("\x1a"
                   "a"),
       {}},
      {"empty file", "", {}},
      {"8-bit bytes kept", "\xe4\xff\x01", {"\xe4\xff\x01"}},
  };
  TempDir dir;
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File("t.doc"), c.bytes);
    EXPECT_EQ(ReadLines(dir.File("t.doc")), c.want);
  }
  const std::string longline(200000, 'x');
  WriteFileBytes(dir.File("long.doc"), longline + "\r\n");
  EXPECT_EQ(ReadLines(dir.File("long.doc")), std::vector<std::string>{longline});
  // A line end or a Ctrl-Z on the boundary of the reader's 64 KiB buffer.
  const std::string edge(65535, 'y');
  WriteFileBytes(dir.File("edge.doc"), edge + "\r\nz");
  EXPECT_EQ(ReadLines(dir.File("edge.doc")), (std::vector<std::string>{edge, "z"}));
  WriteFileBytes(dir.File("edge.doc"), edge + "y\x1a" + "z");
  EXPECT_EQ(ReadLines(dir.File("edge.doc")), std::vector<std::string>{edge + "y"});
}

TEST(TextReader, MissingFileFolderPipeAndDeviceAreIoErrors) {
  TempDir dir;
  try {
    TextReader reader(dir.File("nope.doc"));
    FAIL();
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "File not found");
  }
  ::mkfifo(dir.File("pipe.doc").c_str(), 0644);
  for (const std::string& path : {dir.path(), dir.File("pipe.doc"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    try {
      TextReader reader(path);
      FAIL();
    } catch (const IoError& e) {
      EXPECT_STREQ(e.what(), "File access denied");
    }
  }
}

TEST(TextWriter, EndsEveryLineWithCrLfAndReplacesTheFile) {
  TempDir dir;
  WriteFileBytes(dir.File("out.txt"), "old content that is longer");
  TextWriter writer(dir.File("out.txt"));
  writer.WriteLine("one");
  writer.WriteLine("");
  writer.Close();
  EXPECT_EQ(ReadFileBytes(dir.File("out.txt")), "one\r\n\r\n");
}

TEST(TextWriter, NewFileRefusesAnyExistingNameLinksIncluded) {
  TempDir dir;
  WriteFileBytes(dir.File("target"), "keep");
  ::symlink(dir.File("target").c_str(), dir.File("link").c_str());
  ::symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str());
  for (const char* name : {"target", "link", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(TextWriter(dir.File(name), TextWriter::Create::kNew), IoError);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("target")), "keep");
  EXPECT_FALSE(testing::FileExists(dir.File("nowhere")));
}

TEST(TextWriter, FullDiskIsReportedAtClose) {
  TextWriter writer("/dev/full");
  writer.WriteLine("x");
  try {
    writer.Close();
    FAIL();
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "Disk full");
  }
}

}  // namespace
}  // namespace tavrel
