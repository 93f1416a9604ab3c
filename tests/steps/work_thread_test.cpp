#include "steps/work_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

#include "platform/errors.h"
#include "steps/ui_thread.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

const std::string kHyphens(42, '-');

// A window stand-in: its list, folder and colours, and the log it was given. Every call comes
// on the UI thread (this test's main thread), inside the worker's hand-offs.
class FakeForm : public FormView {
 public:
  std::string Folder() override { return folder; }
  void DebugPrint(const std::string& text) override {
    log.push_back(text);
    if (on_log) on_log(text);
  }
  int FileCount() override { return static_cast<int>(files.size()); }
  std::string FileAt(int i) override { return files.at(i); }
  ColorValue StartColor() override { return start; }
  ColorValue EndColor() override { return end; }
  void ReportError(std::exception_ptr error) override {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
  }

  std::string folder;
  std::vector<std::string> files;
  ColorValue start = RGB(255, 0, 0);
  ColorValue end = RGB(0, 128, 0);
  std::vector<std::string> log;
  std::vector<std::string> errors;
  std::function<void(const std::string&)> on_log;
};

class WorkThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.folder = dir_.path();
    for (const char* name : {"a.img", "b.img", "c.img"}) WriteFileBytes(dir_.File(name), "x");
  }
  void TearDown() override { ResumeHandOffsForTesting(); }

  // A converter that records each call and runs the test's hook.
  GridConverter Converter() {
    return [this](const std::string& path, std::int32_t, std::int32_t, const ColorPair& colors) {
      converted_.push_back(path.substr(path.rfind('/') + 1));
      colors_.push_back(colors);
      if (on_convert_) on_convert_(path);
      return GridOutputs{true, {}, 0, {}};
    };
  }

  // Serves the worker's hand-offs until its run ends.
  void RunToEnd(TWorkThread& worker) {
    QElapsedTimer timer;
    timer.start();
    while (!worker.Finished() && timer.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(worker.Finished());
    QCoreApplication::processEvents();
  }

  std::vector<std::string> Expected(std::initializer_list<std::string> lines) {
    std::vector<std::string> all{"Color.Lo: FF0000", "Color.Hi: 008000"};
    all.insert(all.end(), lines);
    return all;
  }

  TempDir dir_;
  FakeForm form_;
  std::vector<std::string> converted_;
  std::vector<ColorPair> colors_;
  std::function<void(const std::string&)> on_convert_;
};

TEST_F(WorkThreadTest, LogsEachEntryAndConvertsThoseThatExist) {
  form_.files = {"a.img", "missing.img"};
  TWorkThread worker(form_, -5, 120, Converter());
  RunToEnd(worker);
  EXPECT_EQ(form_.log, Expected({kHyphens, "Processing file a.img (min: -5 - max: 120)",
                                 "Saved IMG as PNG: a.png", kHyphens,
                                 "Processing file missing.img (min: -5 - max: 120)"}));
  EXPECT_EQ(converted_, std::vector<std::string>{"a.img"});
}

TEST_F(WorkThreadTest, ColorsAreReadOnceAtTheStart) {
  form_.files = {"a.img", "b.img"};
  form_.start = RGB(1, 2, 171);
  on_convert_ = [this](const std::string&) { form_.start = RGB(9, 9, 9); };
  TWorkThread worker(form_, 0, 10, Converter());
  RunToEnd(worker);
  EXPECT_EQ(form_.log.front(), "Color.Lo: 0102AB");
  ASSERT_EQ(colors_.size(), 2u);
  EXPECT_EQ(colors_[1], (ColorPair{1, 2, 171, 0, 128, 0}));
}

TEST_F(WorkThreadTest, EmptyListLogsTheColorsOnly) {
  TWorkThread worker(form_, 0, 10, Converter());
  RunToEnd(worker);
  EXPECT_EQ(form_.log, Expected({}));
}

TEST_F(WorkThreadTest, StopDuringAConversionEndsTheRunAfterThatFile) {
  form_.files = {"a.img", "b.img", "c.img"};
  TWorkThread* running = nullptr;
  // The click arrives while the file converts, and is handled in the pass after it.
  on_convert_ = [&](const std::string&) { QTimer::singleShot(0, [&] { running->RequestStop(); }); };
  TWorkThread worker(form_, 0, 10, Converter());
  running = &worker;
  RunToEnd(worker);
  EXPECT_EQ(form_.log, Expected({kHyphens, "Processing file a.img (min: 0 - max: 10)",
                                 "Saved IMG as PNG: a.png", kStopWarning}));
}

TEST_F(WorkThreadTest, StopWhileTheSecondEntryIsLoggedStillConvertsIt) {
  form_.files = {"a.img", "b.img", "c.img"};
  TWorkThread* running = nullptr;
  form_.on_log = [&](const std::string& line) {
    if (line == "Processing file b.img (min: 0 - max: 10)") running->RequestStop();
  };
  TWorkThread worker(form_, 0, 10, Converter());
  running = &worker;
  RunToEnd(worker);
  EXPECT_EQ(converted_, (std::vector<std::string>{"a.img", "b.img"}));
  EXPECT_EQ(form_.log.back(), "Saved IMG as PNG: b.png");
}

TEST_F(WorkThreadTest, StopAfterTheRunEndedOnlyLogs) {
  form_.files = {"a.img"};
  TWorkThread worker(form_, 0, 10, Converter());
  RunToEnd(worker);
  const std::size_t lines = form_.log.size();
  worker.RequestStop();
  EXPECT_EQ(form_.log.size(), lines + 1);
  EXPECT_EQ(form_.log.back(), kStopWarning);
}

TEST_F(WorkThreadTest, ListShortenedDuringTheRunEndsItQuietly) {
  form_.files = {"a.img", "b.img", "c.img"};
  on_convert_ = [this](const std::string&) { form_.files = {"c.img"}; };
  TWorkThread worker(form_, 0, 10, Converter());
  RunToEnd(worker);
  EXPECT_EQ(converted_, std::vector<std::string>{"a.img"});
  EXPECT_EQ(form_.log.back(), "Saved IMG as PNG: a.png");
  EXPECT_TRUE(form_.errors.empty());
}

// A grid whose outputs could not be written gets a line naming the output and why; the run
// goes on.
TEST_F(WorkThreadTest, OutputsThatCouldNotBeWrittenAreLoggedAndTheRunGoesOn) {
  form_.files = {"a.img", "b.img", "c.img"};
  TWorkThread worker(form_, 0, 10, [](const std::string& path, auto, auto, const ColorPair&) {
    GridOutputs saved{path.ends_with("c.img"), {}, 0, {}};
    if (path.ends_with("a.img")) saved.failed = ".png", saved.error = EISDIR;
    if (path.ends_with("b.img")) saved.failed = ".thumb.png";  // no system error to tell
    return saved;
  });
  RunToEnd(worker);
  EXPECT_EQ(
      form_.log,
      Expected({kHyphens, "Processing file a.img (min: 0 - max: 10)",
                "Could not save a.img.png: File access denied", kHyphens,
                "Processing file b.img (min: 0 - max: 10)", "Could not save b.img.thumb.png",
                kHyphens, "Processing file c.img (min: 0 - max: 10)", "Saved IMG as PNG: c.png"}));
  EXPECT_TRUE(form_.errors.empty());
}

TEST_F(WorkThreadTest, ErrorInAConversionEndsTheRunAndIsReported) {
  form_.files = {"a.img", "b.img"};
  on_convert_ = [](const std::string&) { throw IoError(5); };
  TWorkThread worker(form_, 0, 10, Converter());
  RunToEnd(worker);
  EXPECT_EQ(form_.errors, std::vector<std::string>{"File access denied"});
  EXPECT_EQ(converted_, std::vector<std::string>{"a.img"});
  EXPECT_EQ(form_.log.back(), "Processing file a.img (min: 0 - max: 10)");
}

TEST_F(WorkThreadTest, CancelledHandOffsEndTheRunQuietly) {
  form_.files = {"a.img", "b.img"};
  TWorkThread worker(form_, 0, 10, Converter());
  CancelHandOffs();  // the UI thread serves nothing more: the program is ending
  RunToEnd(worker);
  EXPECT_TRUE(converted_.empty());
  EXPECT_TRUE(form_.errors.empty());
}

}  // namespace
}  // namespace tavrel
