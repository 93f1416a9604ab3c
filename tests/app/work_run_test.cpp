#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "app/main_form.h"
#include "batch/batch_command.h"
#include "batch/batch_run.h"
#include "platform/format.h"
#include "recording_dialogs.h"
#include "render/grid_renderer.h"
#include "sample_grid.h"
#include "steps/ui_thread.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::RecordingDialogs;
using testing::TempDir;
using testing::WriteFileBytes;

const QString kHyphens(42, '-');

std::vector<QString> Items(const QListWidget* list) {
  std::vector<QString> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text());
  return items;
}

bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A grid of one value everywhere but a no-data corner, with its header.
void WriteGrid(const TempDir& dir, const std::string& stem, std::int16_t value,
               const std::string& header) {
  std::string bytes;
  for (int k = 0; k < GridWidth * GridHeight; ++k) {
    const auto v = static_cast<std::uint16_t>(k < 10 ? NoDataValue : value + k % 7);
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
  }
  WriteFileBytes(dir.File(stem + ".img"), bytes);
  WriteFileBytes(dir.File(stem + ".doc"), header);
}

class WorkRunTest : public ::testing::Test {
 protected:
  WorkRunTest() : form_(new TForm1) {
    form_->EditDir->setText(QString::fromStdString(dir_.path()));
  }
  ~WorkRunTest() override {
    delete form_;
    ResumeHandOffsForTesting();
  }

  void Step1() {
    form_->ButtonStep1->click();
    ASSERT_TRUE(form_->ButtonStep2->isEnabled());
  }
  bool RunEnded() { return form_->WorkThread && !form_->RunInProgress(); }

  // Steps 1 and 2 in the window over its folder, then tavrel-batch over `copy`, a copy of the
  // same grids: each of `names` must be written, and the same, by both. The batch's report goes
  // to `batch_report` when given.
  void ExpectBatchWritesTheWindowsFiles(const TempDir& copy, const std::vector<std::string>& names,
                                        std::string* batch_report = nullptr) {
    Step1();
    form_->ButtonStep2->click();
    ASSERT_TRUE(WaitFor([&] { return RunEnded(); }));
    BatchOptions options;
    options.folders = {copy.path()};
    std::ostringstream report;
    ASSERT_EQ(RunBatch(options, BatchConsole{report, false, 80, [] { return 0; }, 2}), 0)
        << report.str();
    if (batch_report) *batch_report = report.str();
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::string window = ReadFileBytes(dir_.File(name));
      EXPECT_FALSE(window.empty());
      EXPECT_TRUE(window == ReadFileBytes(copy.File(name)));
    }
  }

  RecordingDialogs dialogs_;
  TempDir dir_;
  TForm1* form_;
};

TEST_F(WorkRunTest, TwoFileRunLogsExactlyAndWritesTheFiles) {
  WriteGrid(dir_, "a", 10, "min. value  : -5\r\nmax. value  : 120\r\n");
  WriteFileBytes(dir_.File("b.doc"), "min. value  : 0\r\nmax. value  : 1\r\n");  // no b.img
  Step1();
  // The folder yields its entries in no set order: put them as the example has them.
  form_->ListBoxFiles->clear();
  form_->ListBoxFiles->addItems({"a.img", "b.img"});
  form_->ButtonStep2->click();
  EXPECT_FALSE(form_->ButtonStep2->isEnabled());
  EXPECT_TRUE(form_->ButtonStop->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return RunEnded(); }));
  QCoreApplication::processEvents();

  std::vector<QString> log = Items(form_->ListBoxStatus);
  log.erase(log.begin(), log.begin() + 2);  // the lines of Step 1
  EXPECT_EQ(log, (std::vector<QString>{"Color.Lo: FF0000", "Color.Hi: 008000", kHyphens,
                                       "Processing file a.img (min: -5 - max: 120)",
                                       "Saved IMG as PNG: a.png", kHyphens,
                                       "Processing file b.img (min: -5 - max: 120)"}));
  EXPECT_FALSE(QImage(QString::fromStdString(dir_.File("a.img.png"))).isNull());
  EXPECT_TRUE(FileExists(dir_.File("a.img.colors")));
  EXPECT_FALSE(FileExists(dir_.File("b.img.png")));
  // A run that ended by itself leaves STOP enabled; STOP then only logs and enables Step 2.
  EXPECT_FALSE(form_->ButtonStep2->isEnabled());
  EXPECT_TRUE(form_->ButtonStop->isEnabled());
  form_->ButtonStop->click();
  EXPECT_EQ(Items(form_->ListBoxStatus).back(), "WARNING: Now committing suicide ...");
  EXPECT_TRUE(form_->ButtonStep2->isEnabled());
  EXPECT_FALSE(form_->ButtonStop->isEnabled());
}

TEST_F(WorkRunTest, TheBatchConverterWritesTheWindowsFilesByteForByte) {
  const TempDir copy;
  for (int i = 1; i <= 2; ++i) {
    tools::WriteSampleGrid(dir_.path(), "sample_" + std::to_string(i), i);
    tools::WriteSampleGrid(copy.path(), "sample_" + std::to_string(i), i);
  }
  ExpectBatchWritesTheWindowsFiles(
      copy, {"sample_1.img.png", "sample_1.img.colors", "sample_2.img.png", "sample_2.img.colors"});
}

// Grids as their headers describe them: the window converts them, at their own size, with a
// world file where the header places them, as the batch converter does (an integer grid's files
// byte for byte; a real one it paints by its values).
TEST_F(WorkRunTest, GridsOfOtherKindsAreConvertedAsTheirHeadersSayByBothPrograms) {
  GridDescription real;
  real.format = {
      120, 80, SampleType::kFloat32, ByteOrder::kBigEndian, -9999, SampleStorage::kBinary};
  real.extent = MapExtent{1000, 2200, 500, 1300};
  GridDescription ascii_bytes;
  ascii_bytes.format = {
      50, 30, SampleType::kUInt8, ByteOrder::kLittleEndian, 255, SampleStorage::kAscii};
  const TempDir copy;
  for (const std::string& folder : {dir_.path(), copy.path()}) {
    tools::WriteSampleGrid(folder, "real", 1, real);
    tools::WriteSampleGrid(folder, "bytes", 2, ascii_bytes);
    // A header in upper case, as Step 1 accepts it.
    std::filesystem::rename(folder + "/bytes.doc", folder + "/bytes.DOC");
  }
  // tavrel-batch paints the real grid by its values, the window rounds them: their world files
  // agree, and their pictures in size.
  ExpectBatchWritesTheWindowsFiles(copy, {"real.img.pgw", "bytes.img.png", "bytes.img.colors"});
  EXPECT_EQ(QImage(QString::fromStdString(dir_.File("real.img.png"))).size(), QSize(120, 80));
  EXPECT_EQ(QImage(QString::fromStdString(copy.File("real.img.png"))).size(), QSize(120, 80));
  EXPECT_TRUE(FileExists(dir_.File("real.img.colors")));
  EXPECT_TRUE(FileExists(copy.File("real.img.colors")));
  EXPECT_EQ(QImage(QString::fromStdString(dir_.File("bytes.img.png"))).size(), QSize(50, 30));
  EXPECT_FALSE(FileExists(dir_.File("bytes.img.pgw")));
  EXPECT_EQ(ReadFileBytes(dir_.File("real.img.pgw")), "10\r\n0\r\n0\r\n-10\r\n1005\r\n1295\r\n");
}

// Two headers of one grid (g.doc, g.DOC) and a grid in upper case beside its header (T.DOC,
// T.IMG): both programs convert each grid once, from the same header, to the same files.
TEST_F(WorkRunTest, BothProgramsTakeOneHeaderPerGridAndFindUpperCaseGrids) {
  GridDescription small;
  small.format = {
      60, 40, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary};
  const TempDir copy;
  for (const std::string& folder : {dir_.path(), copy.path()}) {
    tools::WriteSampleGrid(folder, "g", 1, small);
    // Another size and range: were it read, the picture and the common range would differ.
    WriteFileBytes(folder + "/g.DOC",
                   "columns : 30\r\nrows : 20\r\nmin. value  : -5000\r\nmax. value  : 9000\r\n");
    tools::WriteSampleGrid(folder, "t", 2, small);
    std::filesystem::rename(folder + "/t.doc", folder + "/T.DOC");
    std::filesystem::rename(folder + "/t.img", folder + "/T.IMG");
  }
  std::string report;
  ExpectBatchWritesTheWindowsFiles(copy, {"g.img.png", "g.img.colors", "T.IMG.png", "T.IMG.colors"},
                                   &report);
  EXPECT_EQ(QImage(QString::fromStdString(dir_.File("g.img.png"))).size(), QSize(60, 40));
  EXPECT_NE(report.find("'g.DOC' is left out: g.img is described by 'g.doc'\n"), report.npos)
      << report;
  EXPECT_NE(report.find("2 converted, 0 failed"), report.npos) << report;
  const std::vector<QString> log = Items(form_->ListBoxStatus);
  EXPECT_EQ(
      std::count(log.begin(), log.end(), "'g.DOC' is left out: g.img is described by 'g.doc'"), 1);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const QString& line) { return line.startsWith("Processing file"); }),
            2);
  EXPECT_FALSE(FileExists(dir_.File("t.img.png")));
}

// A grid whose name is not UTF-8: the list shows it with an escape and the run converts the file
// of that very name, as the batch converter does.
TEST_F(WorkRunTest, AGridWhoseNameIsNotTextIsListedWithEscapesAndConverted) {
  const TempDir copy;
  const std::string stem = "caf\xE9";
  for (const std::string& folder : {dir_.path(), copy.path()}) {
    tools::WriteSampleGrid(folder, stem, 1);
  }
  ExpectBatchWritesTheWindowsFiles(copy, {stem + ".img.png", stem + ".img.colors"});
  ASSERT_EQ(form_->ListBoxFiles->count(), 1);
  EXPECT_EQ(form_->ListBoxFiles->item(0)->text(), "caf\\xE9.img");
  EXPECT_EQ(form_->FileAt(0), stem + ".img");
}

TEST_F(WorkRunTest, StopEndsTheRunAfterTheFileInHand) {
  for (const char* stem : {"a", "b", "c"}) {
    WriteFileBytes(dir_.File(std::string(stem) + ".img"), "x");
    WriteFileBytes(dir_.File(std::string(stem) + ".doc"), "min. value  : 0\r\nmax. value  : 9\r\n");
  }
  Step1();
  int conversions = 0;
  form_->SetConverterForTesting([&](const std::string&, auto, auto, const ColorPair&) {
    // The click comes while the first file converts; it is handled right after it.
    if (++conversions == 1) QTimer::singleShot(0, form_->ButtonStop, &QPushButton::click);
    return GridOutputs{true, {}, 0, {}};
  });
  form_->ButtonStep2->click();
  ASSERT_TRUE(WaitFor([&] { return RunEnded(); }));
  EXPECT_EQ(conversions, 1);
  const std::vector<QString> log = Items(form_->ListBoxStatus);
  EXPECT_EQ(log.back(), "WARNING: Now committing suicide ...");
  EXPECT_TRUE(log[log.size() - 2].startsWith("Saved IMG as PNG: "));
}

TEST_F(WorkRunTest, StopAndStep2AgainLeaveTwoWorkersOfWhichStopReachesTheNewer) {
  WriteFileBytes(dir_.File("a.img"), "x");
  WriteFileBytes(dir_.File("a.doc"), "min. value  : 0\r\nmax. value  : 9\r\n");
  Step1();
  int conversions = 0;
  form_->SetConverterForTesting([&](const std::string&, auto, auto, const ColorPair&) {
    if (++conversions == 1) {
      // While the first worker's file converts: STOP, then Step 2 again.
      QTimer::singleShot(0, form_->ButtonStop, &QPushButton::click);
      QTimer::singleShot(0, form_->ButtonStep2, &QPushButton::click);
    }
    return GridOutputs{true, {}, 0, {}};
  });
  form_->ButtonStep2->click();
  TWorkThread* first = form_->WorkThread;
  ASSERT_TRUE(WaitFor([&] { return form_->WorkThread != first && RunEnded(); }));
  EXPECT_EQ(conversions, 2);
  EXPECT_TRUE(form_->ButtonStop->isEnabled());
}

TEST_F(WorkRunTest, ErrorInAConversionIsShownAndTheProgramGoesOn) {
  WriteGrid(dir_, "a", 10, "min. value  : 0\r\nmax. value  : 100\r\n");
  ::mkdir(dir_.File("a.img.colors").c_str(), 0755);
  Step1();
  form_->ButtonStep2->click();
  ASSERT_TRUE(WaitFor([&] { return RunEnded(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(dialogs_.errors, std::vector<QString>{"File access denied."});
  EXPECT_FALSE(FileExists(dir_.File("a.img.png")));
  form_->ButtonStop->click();
  EXPECT_TRUE(form_->ButtonStep2->isEnabled());
}

// A grid whose picture would take more than 1 GB (16000 x 16000 x 4 bytes), or whose file
// holds far fewer samples than its header describes, is refused in the window: a log line and
// the error box name it and say why, nothing of it is written, and the run goes on.
TEST_F(WorkRunTest, GridsTheWindowCannotConvertAreRefusedWithABoxAndALogLine) {
  const auto header = [](int side) {
    return Format("columns : %d\r\nrows : %d\r\nmin. value  : 0\r\nmax. value  : 100\r\n",
                  {side, side});
  };
  WriteFileBytes(dir_.File("huge.doc"), header(16000));
  WriteFileBytes(dir_.File("huge.img"), "");
  std::filesystem::resize_file(dir_.File("huge.img"), 16000ull * 16000 * 2);
  WriteFileBytes(dir_.File("short.doc"), header(2000));
  WriteFileBytes(dir_.File("short.img"), std::string(1000, '\0'));
  WriteGrid(dir_, "good", 10, "min. value  : 0\r\nmax. value  : 100\r\n");
  Step1();
  form_->ListBoxFiles->clear();
  form_->ListBoxFiles->addItems({"huge.img", "short.img", "good.img"});
  form_->ButtonStep2->click();
  ASSERT_TRUE(WaitFor([&] { return RunEnded(); }));
  QCoreApplication::processEvents();

  const std::string huge =
      "huge.img: its picture would be 16000 x 16000 pixels, 1.02 GB at 4 bytes a pixel, more "
      "than the window paints (1 GB); convert it with tavrel-batch, which paints large grids "
      "by bands";
  const std::string short_file =
      "short.img: the grid file holds 1000 bytes, fewer than half of the 8000000 bytes of the "
      "2000 x 2000 samples its header describes";
  EXPECT_EQ(dialogs_.errors, (std::vector<QString>{QString::fromStdString(huge + "."),
                                                   QString::fromStdString(short_file + ".")}));
  std::vector<QString> log = Items(form_->ListBoxStatus);
  const auto colours = std::find_if(
      log.begin(), log.end(), [](const QString& line) { return line.startsWith("Color.Hi"); });
  ASSERT_NE(colours, log.end());
  log.erase(log.begin(), colours + 1);  // Step 1's lines and the colours
  EXPECT_EQ(log, (std::vector<QString>{kHyphens, "Processing file huge.img (min: 0 - max: 100)",
                                       QString::fromStdString(huge), kHyphens,
                                       "Processing file short.img (min: 0 - max: 100)",
                                       QString::fromStdString(short_file), kHyphens,
                                       "Processing file good.img (min: 0 - max: 100)",
                                       "Saved IMG as PNG: good.png"}));
  for (const char* output :
       {"huge.img.png", "huge.img.colors", "short.img.png", "short.img.colors"}) {
    EXPECT_FALSE(FileExists(dir_.File(output))) << output;
  }
  EXPECT_TRUE(FileExists(dir_.File("good.img.png")));
}

TEST_F(WorkRunTest, StopAfterStep2FailedBeforeAWorkerExisted) {
  form_->LabelMinVal->setText("abc");
  form_->LabelMaxVal->setText("1");
  form_->ButtonStep2->setEnabled(true);
  form_->ButtonStep2->click();
  EXPECT_EQ(dialogs_.errors, std::vector<QString>{"'abc' is not a valid integer value."});
  EXPECT_TRUE(form_->ButtonStop->isEnabled());
  EXPECT_EQ(form_->WorkThread, nullptr);
  form_->ButtonStop->click();
  EXPECT_FALSE(form_->ButtonStop->isEnabled());
  EXPECT_TRUE(form_->ButtonStep2->isEnabled());
}

TEST_F(WorkRunTest, ClosingTheWindowDuringARunEndsItPromptly) {
  for (int i = 0; i < 50; ++i) {
    const std::string stem = "g" + std::to_string(i);
    WriteFileBytes(dir_.File(stem + ".img"), "x");
    WriteFileBytes(dir_.File(stem + ".doc"), "min. value  : 0\r\nmax. value  : 9\r\n");
  }
  Step1();
  int conversions = 0;
  form_->SetConverterForTesting([&](const std::string&, auto, auto, const ColorPair&) {
    if (++conversions == 2) QTimer::singleShot(0, form_, &QWidget::close);
    return GridOutputs{true, {}, 0, {}};
  });
  form_->show();
  form_->ButtonStep2->click();
  ASSERT_TRUE(WaitFor([&] { return !form_->isVisible(); }));
  ASSERT_TRUE(WaitFor([&] { return !form_->RunInProgress(); }, 5000));
  EXPECT_LE(conversions, 3);
  delete form_;  // joins the worker: it must not wait for hand-offs
  form_ = nullptr;
}

}  // namespace
}  // namespace tavrel
