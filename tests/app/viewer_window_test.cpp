#include "app/viewer_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "app/main_form.h"
#include "app/picture_view.h"
#include "batch/batch_command.h"
#include "batch/batch_run.h"
#include "recording_dialogs.h"
#include "sample_grid.h"
#include "steps/work_thread.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::ReadFileBytes;
using testing::RecordingDialogs;
using testing::TempDir;

constexpr ColorPair kColors{255, 0, 0, 0, 128, 0};

// The value of cell (x, y) of a grid file, decoded here by hand: 16-bit little-endian or
// 32-bit big-endian real samples.
std::string CellValue(const std::string& bytes, const GridFormat& format, int x, int y) {
  const std::size_t k = std::size_t(y) * std::size_t(format.width) + std::size_t(x);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  if (format.sample_type == SampleType::kInt16) {
    const auto v = static_cast<std::int16_t>(byte(2 * k) | byte(2 * k + 1) << 8);
    return v == *format.no_data ? "no data" : std::to_string(v);
  }
  const std::uint32_t raw = std::uint32_t(byte(4 * k)) << 24 | byte(4 * k + 1) << 16 |
                            byte(4 * k + 2) << 8 | byte(4 * k + 3);
  float v;
  std::memcpy(&v, &raw, 4);
  if (std::isnan(v)) return "no data";
  // The fewest decimals that give the float back.
  char text[64];
  for (int decimals = 0; decimals <= 12; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, double(v));
    if (std::strtof(text, nullptr) == v) break;
  }
  return text;
}

// A cell's value text followed by the header's `units`, when it names any: "812 m".
std::string WithUnits(const std::string& value, const std::string& units) {
  return units.empty() || value == "no data" ? value : value + " " + units;
}

// The units the header at `path` names on its "value units" line, read here by hand.
std::string HeaderUnits(const std::string& path) {
  std::istringstream lines(ReadFileBytes(path));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("value units")) continue;
    std::string units = line.substr(line.find(':') + 1);
    units.erase(0, units.find_first_not_of(' '));
    units.erase(units.find_last_not_of(" \r") + 1);
    return units;
  }
  return {};
}

// The cursor moved to `point` of the view.
void MoveTo(PictureView* view, QPointF point) {
  QMouseEvent move(QEvent::MouseMove, point, view->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view, &move);
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two grids of different shapes and samples, converted as Step 2 converts them.
    WriteSample("a", 0, kA);
    WriteSample("b", 1, kB);
    for (const char* name : {"a.img", "b.img"}) {
      ASSERT_TRUE(RenderListedGrid(dir_.File(name), 0, 2000, kColors));
    }
    dialogs_.folder_answers = {QString::fromStdString(dir_.path())};
    form_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
    form_.ButtonBrowse->click();
    // Listed as Step 1 lists them, in a known order.
    form_.AddFile("a.img");
    form_.AddFile("b.img");
  }

  void WriteSample(const std::string& stem, int index, const GridDescription& grid) {
    tools::WriteSampleGrid(dir_.path(), stem, index, grid);
  }

  // Double-clicks the listed grid `row` and returns the viewer.
  ViewerWindow* Open(int row) {
    QListWidget* list = form_.ListBoxFiles;
    const QRect place = list->visualItemRect(list->item(row));
    // A double click as the window system delivers it: a click, then the second press.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, place.center());
    return form_.Viewer();
  }

  static void Drag(PictureView* view, QPointF from, QPointF to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, view->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
  }

  // The status bar's text over cell (x, y), as told here from the grid's bytes and extent.
  std::string Expected(const std::string& stem, const GridDescription& grid, int x, int y) {
    std::string text = "column " + std::to_string(x) + ", row " + std::to_string(y);
    if (grid.extent) {
      const MapExtent& e = *grid.extent;
      char place[96];
      std::snprintf(place, sizeof place, " | X %.2f, Y %.2f",
                    e.min_x + (x + 0.5) * (e.max_x - e.min_x) / grid.format.width,
                    e.max_y - (y + 0.5) * (e.max_y - e.min_y) / grid.format.height);
      text += place;
    }
    return text + " | " +
           WithUnits(CellValue(ReadFileBytes(dir_.File(stem + ".img")), grid.format, x, y),
                     HeaderUnits(dir_.File(stem + ".doc")));
  }

  // A 16-bit grid with a map extent of 30-unit cells, and a big-endian real one without.
  const GridDescription kA{
      {400, 300, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
      MapExtent{500000, 512000, 4100000, 4109000},
      "m"};
  const GridDescription kB{
      {320, 200, SampleType::kFloat32, ByteOrder::kBigEndian, std::nullopt, SampleStorage::kBinary},
      std::nullopt,
      {}};
  TempDir dir_;
  RecordingDialogs dialogs_;
  TForm1 form_;
};

TEST_F(ViewerTest, OpensFromTheListZoomsPansPagesAndTellsTheCellUnderTheCursor) {
  ViewerWindow* viewer = Open(0);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->windowTitle(), "a.img - Tavrel");
  PictureView* view = viewer->view();
  ASSERT_EQ(view->picture().size(), QSize(400, 300));
  // Fitted: the whole picture, as large as the view allows.
  const double fit = std::min(view->width() / 400.0, view->height() / 300.0);
  EXPECT_DOUBLE_EQ(view->scale(), fit);

  const QPoint cells[] = {{0, 0},     {399, 0},  {399, 299}, {0, 299},
                          {200, 150}, {137, 41}, {300, 250}, {2, 150}};
  for (const QPoint cell : cells) {
    SCOPED_TRACE(std::to_string(cell.x()) + "," + std::to_string(cell.y()));
    MoveTo(view, view->PointOf(cell));
    EXPECT_EQ(viewer->StatusText().toStdString(), Expected("a", kA, cell.x(), cell.y()));
  }
  // The legend's frame, in the lower left corner, tells nothing.
  MoveTo(view, view->PointOf({6, 297}));
  EXPECT_EQ(viewer->StatusText(), "");

  // Zoom about the cursor: the cell under it stays under it.
  const QPointF cursor = view->PointOf({137, 41});
  QCursor::setPos(view->mapToGlobal(cursor.toPoint()));
  MoveTo(view, cursor);
  QTest::keyClick(viewer, Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(view->scale(), fit * 1.25);
  QWheelEvent wheel(cursor, view->mapToGlobal(cursor), {}, {0, 240}, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  EXPECT_DOUBLE_EQ(view->scale(), fit * 1.25 * 1.25 * 1.25);
  EXPECT_EQ(view->PixelAt(cursor), QPoint(137, 41));
  QTest::keyClick(viewer, Qt::Key_1);
  EXPECT_DOUBLE_EQ(view->scale(), 1);
  EXPECT_EQ(view->PixelAt(cursor), QPoint(137, 41));
  QTest::keyClick(viewer, Qt::Key_Minus);
  EXPECT_DOUBLE_EQ(view->scale(), 0.8);

  // Panning by dragging: the picture follows the cursor.
  QTest::keyClick(viewer, Qt::Key_1);
  const QPointF from = view->PointOf({250, 100});
  Drag(view, from, from + QPointF(-40, 25));
  EXPECT_EQ(view->PixelAt(from + QPointF(-40, 25)), QPoint(250, 100));
  MoveTo(view, view->PointOf({250, 100}));
  EXPECT_EQ(viewer->StatusText().toStdString(), Expected("a", kA, 250, 100));

  QTest::keyClick(viewer, Qt::Key_0);
  EXPECT_DOUBLE_EQ(view->scale(), fit);

  // The next grid of the list, then no further; and back.
  QTest::keyClick(viewer, Qt::Key_PageDown);
  EXPECT_EQ(viewer->windowTitle(), "b.img - Tavrel");
  ASSERT_EQ(view->picture().size(), QSize(320, 200));
  for (const QPoint cell : {QPoint(0, 0), QPoint(319, 0), QPoint(160, 100), QPoint(319, 199)}) {
    SCOPED_TRACE(std::to_string(cell.x()) + "," + std::to_string(cell.y()));
    MoveTo(view, view->PointOf(cell));
    EXPECT_EQ(viewer->StatusText().toStdString(), Expected("b", kB, cell.x(), cell.y()));
  }
  QTest::keyClick(viewer, Qt::Key_PageDown);
  EXPECT_EQ(viewer->windowTitle(), "b.img - Tavrel");
  QTest::keyClick(viewer, Qt::Key_PageUp);
  EXPECT_EQ(viewer->windowTitle(), "a.img - Tavrel");

  // Esc closes; Enter on the list opens the same viewer again.
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_FALSE(viewer->isVisible());
  form_.ListBoxFiles->setCurrentRow(1);
  QApplication::setActiveWindow(&form_);
  form_.ListBoxFiles->setFocus();
  QTest::keyClick(form_.ListBoxFiles, Qt::Key_Return);
  EXPECT_EQ(form_.Viewer(), viewer);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->windowTitle(), "b.img - Tavrel");

  // Closing the main window closes the viewer.
  form_.close();
  EXPECT_FALSE(viewer->isVisible());
  EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(ViewerTest, APictureWrittenAgainIsShownAnewAndAGridWithoutOneGetsANote) {
  ViewerWindow* viewer = Open(0);
  ASSERT_NE(viewer, nullptr);
  PictureView* view = viewer->view();
  const QRgb before = view->picture().pixel(200, 100);
  viewer->CheckForNewPicture();  // nothing new
  EXPECT_EQ(view->picture().pixel(200, 100), before);
  ASSERT_TRUE(RenderListedGrid(dir_.File("a.img"), 0, 2000, ColorPair{0, 0, 255, 255, 255, 0}));
  viewer->CheckForNewPicture();
  EXPECT_NE(view->picture().pixel(200, 100), before);

  ASSERT_EQ(std::remove(dir_.File("b.img.png").c_str()), 0);
  QTest::keyClick(viewer, Qt::Key_PageDown);
  EXPECT_TRUE(view->picture().isNull());
  EXPECT_EQ(view->note(), "b.img has no picture yet: convert its folder first.");
  EXPECT_TRUE(dialogs_.errors.empty());
  EXPECT_TRUE(dialogs_.messages.empty());
}

// The viewer alone on pictures tavrel-batch made with a colour bar and with no legend, of a
// grid whose name and folder are not text: the cells under the cursor are the grid's over the
// whole map (the lower left corner too, where the window's legend would stand), and nothing
// over the bar's margin.
TEST(ViewerWindowAlone, ReadsBarAndBarePicturesOfAGridWhoseNameIsNotText) {
  TempDir dir;
  const std::string folder = dir.File("d\xE9p");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const GridDescription grid{
      {300, 200, SampleType::kInt16, ByteOrder::kLittleEndian, -9999, SampleStorage::kBinary},
      std::nullopt,
      "m"};
  tools::WriteSampleGrid(folder, "caf\xE9", 2, grid);
  const std::string path = folder + "/caf\xE9.img";
  const std::string bytes = ReadFileBytes(path);
  for (const char* style : {"bar", "none"}) {
    SCOPED_TRACE(style);
    std::ostringstream err;
    const BatchConsole console{err, false, 80, [] { return 0; }, 1};
    ASSERT_EQ(RunBatch(ParseBatchOptions({"--legend", style, folder}), console), kExitConverted)
        << err.str();
    ViewerWindow viewer;
    viewer.ShowGrid(path, [path] { return std::vector<std::string>{path}; });
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    EXPECT_EQ(viewer.windowTitle(), "caf\\xE9.img - Tavrel");
    PictureView* view = viewer.view();
    ASSERT_FALSE(view->picture().isNull()) << view->note().toStdString();
    const bool bar = std::string(style) == "bar";
    EXPECT_EQ(view->picture().width() > 300, bar);
    for (const QPoint cell : {QPoint(0, 0), QPoint(299, 0), QPoint(0, 199), QPoint(6, 197),
                              QPoint(60, 160), QPoint(299, 199), QPoint(150, 100)}) {
      SCOPED_TRACE(std::to_string(cell.x()) + "," + std::to_string(cell.y()));
      MoveTo(view, view->PointOf(cell));
      EXPECT_EQ(viewer.StatusText().toStdString(),
                "column " + std::to_string(cell.x()) + ", row " + std::to_string(cell.y()) + " | " +
                    WithUnits(CellValue(bytes, grid.format, cell.x(), cell.y()),
                              HeaderUnits(folder + "/caf\xE9.doc")));
    }
    if (bar) {
      MoveTo(view, view->PointOf({300, 0}));
      EXPECT_EQ(viewer.StatusText(), "");
      MoveTo(view, view->PointOf({view->picture().width() - 1, 100}));
      EXPECT_EQ(viewer.StatusText(), "");
    }
    EXPECT_EQ(viewer.PictureNote(), "");
    // The grid written again after its picture: the picture is still shown, with a note.
    const struct utimbuf later { ::time(nullptr) + 5, ::time(nullptr) + 5 };
    ASSERT_EQ(::utime(path.c_str(), &later), 0);
    viewer.CheckForNewPicture();
    EXPECT_EQ(viewer.PictureNote(),
              "The picture is older than the grid or its header: convert the grid again.");
    EXPECT_FALSE(view->picture().isNull());
    ASSERT_EQ(::utime(path.c_str(), nullptr), 0);  // now again, before the next conversion
  }
}

// A drop as a file manager sends it.
bool Drop(QWidget* window, const QList<QUrl>& urls, const QString& text = {}) {
  QMimeData data;
  if (!urls.isEmpty()) data.setUrls(urls);
  if (!text.isEmpty()) data.setText(text);
  const QPoint at(300, 200);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

TEST(MainFormDrop, AFolderOrAFilesFolderIsChosenAsTheChooserChoosesItNothingElse) {
  RecordingDialogs dialogs;
  TForm1 form;
  TempDir dir;
  testing::WriteFileBytes(dir.File("g.img"), "x");
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  const auto reset = [&form] {
    form.ListBoxFiles->clear();
    form.ListBoxFiles->addItem("x.img");
    form.ButtonStep2->setEnabled(true);
    form.ButtonStep1->setEnabled(false);
    form.EditDir->setText("/before");
  };
  struct Case {
    const char* name;
    QList<QUrl> urls;
    QString text;
    QString want;  // the folder taken, or empty: refused
  };
  const QString sub = QString::fromStdString(dir.File("sub"));
  const QString top = QString::fromStdString(dir.path());
  const Case kCases[] = {
      {"a folder", {QUrl::fromLocalFile(sub + "/")}, {}, sub},
      {"a file: its folder", {QUrl::fromLocalFile(top + "/g.img")}, {}, top},
      {"two folders", {QUrl::fromLocalFile(sub), QUrl::fromLocalFile(top)}, {}, {}},
      {"a missing entry", {QUrl::fromLocalFile(top + "/none")}, {}, {}},
      {"a remote address", {QUrl("https://example.org/x")}, {}, {}},
      {"text", {}, top, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    reset();
    const bool taken = Drop(&form, c.urls, c.text);
    EXPECT_EQ(taken, !c.want.isEmpty());
    if (taken) {
      EXPECT_EQ(form.EditDir->text(), c.want);
      EXPECT_EQ(form.ListBoxFiles->count(), 0);
      EXPECT_FALSE(form.ButtonStep2->isEnabled());
      EXPECT_TRUE(form.ButtonStep1->isEnabled());
    } else {
      EXPECT_EQ(form.EditDir->text(), "/before");
      EXPECT_EQ(form.ListBoxFiles->count(), 1);
      EXPECT_TRUE(form.ButtonStep2->isEnabled());
      EXPECT_FALSE(form.ButtonStep1->isEnabled());
    }
    EXPECT_EQ(form.ListBoxStatus->count(), 1);  // nothing logged, as by the chooser
  }
}

}  // namespace
}  // namespace tavrel
