#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/program.h"
#include "recording_dialogs.h"

namespace tavrel {
namespace {

// The message is shown before any window exists, and the program ends with exit code 0.
class NoWindowDialogs : public testing::RecordingDialogs {
 public:
  void Message(QWidget* owner, const QString& text) override {
    windows_at_message = QApplication::topLevelWidgets().size();
    RecordingDialogs::Message(owner, text);
  }
  qsizetype windows_at_message = -1;
};

TEST(Program, MissingPngLibraryShowsTheMessageAndEndsWithExitCodeZero) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  NoWindowDialogs dialogs;
  char name[] = "Tavrel";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, "libtavrel-missing.so.3"), 0);
  EXPECT_EQ(dialogs.messages, std::vector<QString>{"Could not load libtavrel-missing.so.3"});
  EXPECT_EQ(dialogs.windows_at_message, 0);
  EXPECT_TRUE(dialogs.errors.empty());
}

}  // namespace
}  // namespace tavrel
