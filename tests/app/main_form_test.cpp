#include "app/main_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QToolButton>
#include <thread>

#include "app/tapplication.h"
#include "recording_dialogs.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::RecordingDialogs;
using testing::TempDir;
using testing::WriteFileBytes;

std::vector<QString> Items(const QListWidget* list) {
  std::vector<QString> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text());
  return items;
}

class MainFormTest : public ::testing::Test {
 protected:
  RecordingDialogs dialogs_;
  TForm1 form_;
};

struct Place {
  const char* name;
  QWidget* widget;
  QRect want;
  const char* text;
};

TEST_F(MainFormTest, ControlsStandWhereTheLayoutPutsThem) {
  EXPECT_EQ(form_.windowTitle(), "Tavrel");
  EXPECT_EQ(form_.size(), QSize(558, 292));
  EXPECT_EQ(form_.minimumSize(), form_.maximumSize());
  EXPECT_FALSE(form_.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form_.windowFlags() & Qt::WindowMaximizeButtonHint);
  const Place kPlaces[] = {
      {"start colour", form_.SpeedButtonStartClr, {2, 4, 99, 22}, "Start color"},
      {"end colour", form_.SpeedButtonEndClr, {109, 4, 99, 22}, "End color"},
      {"start swatch", form_.LabelStartClr, {2, 28, 99, 13}, ""},
      {"end swatch", form_.LabelEndClr, {109, 28, 99, 13}, ""},
      {"min value", form_.LabelMinVal, {488, 40, 63, 13}, ""},
      {"max value", form_.LabelMaxVal, {488, 64, 63, 13}, ""},
      {"folder", form_.EditDir, {262, 4, 243, 22}, nullptr},
      {"browse", form_.ButtonBrowse, {510, 2, 41, 25}, "..."},
      {"step 1", form_.ButtonStep1, {2, 48, 205, 25}, "Step1: find minima and maxima"},
      {"step 2", form_.ButtonStep2, {2, 78, 205, 25}, "Step2: process binary data"},
      {"panel", form_.Panel1, {0, 112, 558, 180}, nullptr},
      {"status", form_.ListBoxStatus, {0, 0, 397, 180}, nullptr},
      {"files", form_.ListBoxFiles, {397, 0, 161, 180}, nullptr},
      {"stop", form_.ButtonStop, {210, 48, 235, 55}, "STOP!"},
  };
  for (const Place& p : kPlaces) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.widget->geometry(), p.want);
    if (!p.text) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(p.widget)) {
      EXPECT_EQ(button->text(), p.text);
    }
    if (auto* label = qobject_cast<QLabel*>(p.widget)) {
      EXPECT_EQ(label->text(), p.text);
    }
  }
  // Caption labels size themselves from these corners.
  EXPECT_EQ(form_.Label3->pos(), QPoint(216, 8));
  EXPECT_EQ(form_.Label3->text(), "Directory");
  EXPECT_EQ(form_.LabelMin->pos(), QPoint(456, 40));
  EXPECT_EQ(form_.LabelMax->pos(), QPoint(456, 64));
  EXPECT_EQ(form_.font().pixelSize(), 11);
  EXPECT_EQ(form_.ButtonStop->font().pixelSize(), 32);
  EXPECT_EQ(form_.ListBoxStatus->font().family(), "Courier New");
  EXPECT_EQ(form_.ListBoxFiles->font().pixelSize(), 11);
  // Tab order: folder, browse, Step 1, Step 2, the two lists, STOP.
  std::vector<QWidget*> chain;
  for (QWidget* w = form_.EditDir->nextInFocusChain(); w != form_.EditDir;
       w = w->nextInFocusChain()) {
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
  }
  EXPECT_EQ(chain,
            (std::vector<QWidget*>{form_.ButtonBrowse, form_.ButtonStep1, form_.ButtonStep2,
                                   form_.ListBoxStatus, form_.ListBoxFiles, form_.ButtonStop}));
}

TEST_F(MainFormTest, StartsWithItsDefaults) {
  EXPECT_EQ(form_.StartColor(), RGB(255, 0, 0));
  EXPECT_EQ(form_.EndColor(), RGB(0, 128, 0));
  EXPECT_EQ(form_.EditDir->text(), QDir::currentPath());
  EXPECT_FALSE(form_.EditDir->isEnabled());
  EXPECT_EQ(Items(form_.ListBoxStatus), std::vector<QString>{"Initialized successfully ..."});
  EXPECT_TRUE(form_.ButtonBrowse->isEnabled());
  EXPECT_TRUE(form_.ButtonStep1->isEnabled());
  EXPECT_FALSE(form_.ButtonStep2->isEnabled());
  EXPECT_FALSE(form_.ButtonStop->isEnabled());
}

TEST_F(MainFormTest, ColorDialogOpensOnTheColorLastConfirmedInIt) {
  dialogs_.color_answers = {std::nullopt, QColor(0, 0, 255)};
  form_.SpeedButtonStartClr->click();  // cancelled
  EXPECT_EQ(form_.StartColor(), RGB(255, 0, 0));
  form_.SpeedButtonStartClr->click();  // blue
  EXPECT_EQ(form_.StartColor(), RGB(0, 0, 255));
  form_.SpeedButtonEndClr->click();  // cancelled
  EXPECT_EQ(form_.EndColor(), RGB(0, 128, 0));
  EXPECT_EQ(dialogs_.color_initials,
            (std::vector<QColor>{Qt::black, Qt::black, QColor(0, 0, 255)}));
}

TEST_F(MainFormTest, DebugPrintKeepsTheNewestLineInViewFromAnyThread) {
  form_.show();
  for (int i = 0; i < 100; ++i) form_.DebugPrint("line " + std::to_string(i));
  std::thread worker([this] { form_.DebugPrint("from the worker"); });
  while (form_.ListBoxStatus->count() < 102) QCoreApplication::processEvents();
  worker.join();
  QListWidget* log = form_.ListBoxStatus;
  EXPECT_EQ(log->item(log->count() - 1)->text(), "from the worker");
  EXPECT_TRUE(log->viewport()->rect().contains(log->visualItemRect(log->item(log->count() - 1))));
  EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
}

class Step1Test : public MainFormTest {
 protected:
  void SetUp() override {
    form_.EditDir->setText(QString::fromStdString(dir_.path()));
    form_.LabelMinVal->setText("1");
    form_.LabelMaxVal->setText("2");
  }
  TempDir dir_;
};

TEST_F(Step1Test, SuccessListsGridsShowsTheRangeAndEnablesStep2) {
  WriteFileBytes(dir_.File("a.doc"), "min. value  : -5\r\nmax. value  : 42\r\n");
  WriteFileBytes(dir_.File("B.DOC"), "min. value  : 3\r\nmax. value  : 120\r\n");
  WriteFileBytes(dir_.File("c.doc"), "min. value  : -900\r\n");  // not usable
  WriteFileBytes(dir_.File("d.img"), "");
  form_.ButtonStep1->click();
  EXPECT_EQ(Items(form_.ListBoxStatus),
            (std::vector<QString>{"Min: -0005 - Max: 0120", "You may proceed with step 2!"}));
  std::vector<QString> files = Items(form_.ListBoxFiles);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<QString>{"B.img", "a.img", "c.img"}));
  EXPECT_EQ(form_.LabelMinVal->text(), "-5");
  EXPECT_EQ(form_.LabelMaxVal->text(), "120");
  EXPECT_TRUE(form_.ButtonStep1->isEnabled());
  EXPECT_TRUE(form_.ButtonStep2->isEnabled());
  EXPECT_TRUE(dialogs_.messages.empty());
  // A second run starts afresh, from its first usable header's own range.
  WriteFileBytes(dir_.File("a.doc"), "min. value  : 10000\r\nmax. value  : -10000\r\n");
  WriteFileBytes(dir_.File("B.DOC"), "");
  form_.ButtonStep1->click();
  EXPECT_EQ(Items(form_.ListBoxStatus).front(), "Min: 10000 - Max: -10000");
  EXPECT_EQ(form_.LabelMinVal->text(), "10000");
  EXPECT_EQ(form_.LabelMaxVal->text(), "-10000");
}

TEST_F(Step1Test, NoHeaderShowsTheMessageAndLeavesStep1Disabled) {
  WriteFileBytes(dir_.File("a.img"), "");
  form_.ButtonStep1->click();
  EXPECT_EQ(dialogs_.messages, std::vector<QString>{"Could not find any .DOC file"});
  EXPECT_EQ(form_.ListBoxStatus->count(), 0);
  EXPECT_EQ(form_.ListBoxFiles->count(), 0);
  EXPECT_EQ(form_.LabelMinVal->text(), "1");
  EXPECT_FALSE(form_.ButtonStep1->isEnabled());
  EXPECT_FALSE(form_.ButtonStep2->isEnabled());
  // Only choosing a folder enables Step 1 again.
  dialogs_.folder_answers = {QString::fromStdString(dir_.path())};
  form_.ButtonBrowse->click();
  EXPECT_TRUE(form_.ButtonStep1->isEnabled());
}

TEST_F(Step1Test, BadHeaderEndsStep1WithTheErrorBox) {
  WriteFileBytes(dir_.File("a.doc"), "min. value  : twelve\r\nmax. value  : 1\r\n");
  form_.ButtonStep1->click();
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  // The box names the header, as tavrel-batch does.
  EXPECT_EQ(dialogs_.errors[0], QString::fromStdString(dir_.File("a.doc") +
                                                       ": 'twelve' is not a valid integer value."));
  EXPECT_EQ(dialogs_.error_captions[0], QString::fromStdString(TApplication::Instance()->Title()));
  EXPECT_EQ(Items(form_.ListBoxFiles), std::vector<QString>{"a.doc"});
  EXPECT_EQ(form_.ListBoxStatus->count(), 0);
  EXPECT_EQ(form_.LabelMinVal->text(), "1");
  EXPECT_FALSE(form_.ButtonStep1->isEnabled());

  ::unlink(dir_.File("a.doc").c_str());
  ::mkdir(dir_.File("sub.doc").c_str(), 0755);  // a folder named like a header
  dialogs_.folder_answers = {QString::fromStdString(dir_.path())};
  form_.ButtonBrowse->click();
  form_.ButtonStep1->click();
  ASSERT_EQ(dialogs_.errors.size(), 2u);
  EXPECT_EQ(dialogs_.errors[1],
            QString::fromStdString(dir_.File("sub.doc") + ": File access denied."));
}

TEST_F(MainFormTest, FolderChooserSetsTheFolderOrChangesNothing) {
  TempDir dir;
  form_.ListBoxFiles->addItem("x.img");
  form_.ButtonStep2->setEnabled(true);
  form_.ButtonStep1->setEnabled(false);
  const QString before = form_.EditDir->text();

  form_.ButtonBrowse->click();  // cancelled
  EXPECT_EQ(form_.EditDir->text(), before);
  EXPECT_EQ(form_.ListBoxFiles->count(), 1);
  EXPECT_TRUE(form_.ButtonStep2->isEnabled());
  EXPECT_FALSE(form_.ButtonStep1->isEnabled());
  EXPECT_EQ(dialogs_.folder_titles, std::vector<QString>{"Choose a working folder"});

  dialogs_.folder_answers = {QString::fromStdString(dir.path() + "/")};
  form_.ButtonBrowse->click();
  EXPECT_EQ(form_.EditDir->text(), QString::fromStdString(dir.path()));
  EXPECT_EQ(form_.ListBoxFiles->count(), 0);
  EXPECT_FALSE(form_.ButtonStep2->isEnabled());
  EXPECT_TRUE(form_.ButtonStep1->isEnabled());
  EXPECT_TRUE(form_.ButtonBrowse->isEnabled());
  EXPECT_EQ(form_.ListBoxStatus->count(), 1);  // nothing logged

  dialogs_.folder_answers = {"/"};
  form_.ButtonBrowse->click();
  EXPECT_EQ(form_.EditDir->text(), "/");
}

}  // namespace
}  // namespace tavrel
