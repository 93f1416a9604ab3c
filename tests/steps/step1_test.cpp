#include "steps/step1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "grid/header_scan.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// Step 1's view of the window, kept in plain fields.
class FakeView : public HeaderScanView {
 public:
  explicit FakeView(std::string folder) : folder(std::move(folder)) {}

  std::string Folder() override { return folder; }
  void DebugPrint(const std::string& text) override { log.push_back(text); }
  int FileCount() override { return static_cast<int>(files.size()); }
  std::string FileAt(int i) override { return files[static_cast<std::size_t>(i)]; }
  ColorValue StartColor() override { return kBlack; }
  ColorValue EndColor() override { return kWhite; }
  void ReportError(std::exception_ptr) override {}
  void ClearLog() override { log.clear(); }
  void ClearFiles() override { files.clear(); }
  void AddFile(const std::string& name) override { files.push_back(name); }
  void SetFileAt(int i, const std::string& name) override {
    files[static_cast<std::size_t>(i)] = name;
  }
  void ShowRange(const std::string& min, const std::string& max) override { range = {min, max}; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void SetStep1Enabled(bool enabled) override { step1 = enabled; }
  void SetStep2Enabled(bool enabled) override { step2 = enabled; }

  std::string folder;
  std::vector<std::string> log{"old line"};
  std::vector<std::string> files{"old.img"};
  std::pair<std::string, std::string> range{"1", "2"};
  std::vector<std::string> messages;
  bool step1 = true;
  bool step2 = false;
};

TEST(RunHeaderScan, FoldsTheHeadersAndHandsTheGridsToStep2) {
  TempDir dir;
  WriteFileBytes(dir.File("a.doc"), "min. value  : -5\r\nmax. value  : 120\r\n");
  FakeView view(dir.path());
  RunHeaderScan(view);
  EXPECT_EQ(view.log,
            (std::vector<std::string>{"Min: -0005 - Max: 0120", "You may proceed with step 2!"}));
  EXPECT_EQ(view.files, std::vector<std::string>{"a.img"});
  EXPECT_EQ(view.range, (std::pair<std::string, std::string>{"-5", "120"}));
  EXPECT_TRUE(view.step1);
  EXPECT_TRUE(view.step2);
}

TEST(RunHeaderScan, ListsEachGridOnceAndLogsTheHeadersLeftOut) {
  TempDir dir;
  // Only the headers that describe grids count for the range.
  WriteFileBytes(dir.File("g.doc"), "min. value  : 1\r\nmax. value  : 9\r\n");
  WriteFileBytes(dir.File("g.DOC"), "min. value  : -500\r\nmax. value  : 5000\r\n");
  WriteFileBytes(dir.File("h.Doc"), "min. value  : -100\r\nmax. value  : 100\r\n");
  WriteFileBytes(dir.File("h.DOC"), "min. value  : 2\r\nmax. value  : 8\r\n");
  WriteFileBytes(dir.File("T.DOC"), "min. value  : 3\r\nmax. value  : 7\r\n");
  WriteFileBytes(dir.File("T.IMG"), "");
  FakeView view(dir.path());
  RunHeaderScan(view);
  std::sort(view.files.begin(), view.files.end());
  EXPECT_EQ(view.files, (std::vector<std::string>{"T.IMG", "g.img", "h.img"}));
  EXPECT_EQ(view.range, (std::pair<std::string, std::string>{"1", "9"}));
  ASSERT_EQ(view.log.size(), 4u);
  std::sort(view.log.begin(), view.log.begin() + 2);
  EXPECT_EQ(view.log,
            (std::vector<std::string>{"'g.DOC' is left out: g.img is described by 'g.doc'",
                                      "'h.Doc' is left out: h.img is described by 'h.DOC'",
                                      "Min: 0001 - Max: 0009", "You may proceed with step 2!"}));
}

TEST(RunHeaderScan, AFolderWithoutHeadersOrAFailingHeaderStopsStep1) {
  TempDir empty;
  FakeView none(empty.path());
  RunHeaderScan(none);
  EXPECT_EQ(none.messages, std::vector<std::string>{kNoHeaderMessage});
  EXPECT_TRUE(none.log.empty());
  EXPECT_TRUE(none.files.empty());
  EXPECT_FALSE(none.step1);
  EXPECT_EQ(none.range, (std::pair<std::string, std::string>{"1", "2"}));

  TempDir bad;
  WriteFileBytes(bad.File("b.doc"), "min. value  : 1 \r\nmax. value  : 2\r\n");
  FakeView failing(bad.path());
  try {
    RunHeaderScan(failing);
    ADD_FAILURE() << "no error";
  } catch (const HeaderError& e) {
    EXPECT_STREQ(e.what(), "'1 ' is not a valid integer value");
  }
  EXPECT_EQ(failing.files, std::vector<std::string>{"b.doc"});
  EXPECT_FALSE(failing.step1);
  EXPECT_FALSE(failing.step2);
}

}  // namespace
}  // namespace tavrel
