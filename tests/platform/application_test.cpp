#include "platform/application.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstDotInLowerCaseAfterTheFirst) {
  const std::pair<const char*, const char*> kCases[] = {
      {"/usr/local/bin/Tavrel", "Tavrel"},
      {"C:\\Programs\\TAVREL.EXE", "Tavrel"},
      {"./tavrel.v2.bin", "tavrel"},
      {"MyTool", "Mytool"},
      {".hidden", ""},
      {"", ""},
  };
  for (const auto& [path, want] : kCases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ApplicationTitle(path), want);
  }
}

TEST(ErrorBoxText, AddsAFullStopAfterCharactersThatSortAfterIt) {
  EXPECT_EQ(ErrorBoxText("File not found"), "File not found.");
  EXPECT_EQ(ErrorBoxText("I/O error 123"), "I/O error 123.");
  EXPECT_EQ(ErrorBoxText("'x' is not a valid integer value"), "'x' is not a valid integer value.");
  EXPECT_EQ(ErrorBoxText("Done."), "Done.");
  EXPECT_EQ(ErrorBoxText("(see log)"), "(see log)");
  EXPECT_EQ(ErrorBoxText("a-"), "a-");
  EXPECT_EQ(ErrorBoxText("path/"), "path/.");
  EXPECT_EQ(ErrorBoxText(""), "");
}

}  // namespace
}  // namespace tavrel
