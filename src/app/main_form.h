#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "steps/form_view.h"
#include "steps/work_thread.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QFrame;
class QListWidgetItem;

namespace tavrel {

class ViewerWindow;

// The colour chooser shared by both colour buttons: it opens on the colour last confirmed in it
// (black at first).
class TColorDialog {
 public:
  explicit TColorDialog(QWidget* owner) : owner_(owner) {}
  // True when the user confirmed a colour, which then is Color().
  bool Execute();
  QColor Color() const { return color_; }

 private:
  QWidget* owner_;
  QColor color_ = Qt::black;
};

// The main window: colours, working folder, Step 1, Step 2, STOP, the range, the status log and
// the file list. All its members run on the UI thread; the worker reaches it through FormView
// inside hand-offs.
class TForm1 : public QWidget, public HeaderScanView {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // FormView / HeaderScanView. DebugPrint may be called from any thread: its effects are
  // carried out on the UI thread, and a call from another thread returns once they are done.
  std::string Folder() override;
  void DebugPrint(const std::string& text) override;
  int FileCount() override;
  std::string FileAt(int i) override;
  ColorValue StartColor() override;
  ColorValue EndColor() override;
  void ClearLog() override;
  void ClearFiles() override;
  void AddFile(const std::string& name) override;
  void SetFileAt(int i, const std::string& name) override;
  void ShowRange(const std::string& min, const std::string& max) override;
  void ShowMessage(const std::string& text) override;
  void SetStep1Enabled(bool enabled) override;
  void SetStep2Enabled(bool enabled) override;
  void ReportError(std::exception_ptr error) override;

  // Handlers.
  void SpeedButtonStartClrClick();
  void FormCreate();
  void SpeedButtonEndClrClick();
  void ButtonBrowseClick();
  void ButtonStep1Click();
  void ButtonStep2Click();
  void ButtonStopClick();

  // Controls, created in this order; owned by the window.
  QToolButton* SpeedButtonStartClr;
  QToolButton* SpeedButtonEndClr;
  QLineEdit* EditDir;
  QLabel* LabelStartClr;
  QLabel* LabelEndClr;
  QPushButton* ButtonBrowse;
  QLabel* Label3;
  TColorDialog ColorDialog1;
  QPushButton* ButtonStep1;
  QPushButton* ButtonStep2;
  QFrame* Panel1;
  QListWidget* ListBoxStatus;
  QListWidget* ListBoxFiles;
  QLabel* LabelMin;
  QLabel* LabelMax;
  QLabel* LabelMinVal;
  QLabel* LabelMaxVal;
  QPushButton* ButtonStop;

  // The most recent worker, which STOP reaches; null before the first Step 2.
  TWorkThread* WorkThread = nullptr;

  // Replaces the grid conversion of later runs (tests).
  void SetConverterForTesting(GridConverter convert) { convert_ = std::move(convert); }
  // True while any worker's run is under way.
  bool RunInProgress() const;

  // Opens the viewer (the one of this window, made at the first use) on the listed grid `item`.
  void ListBoxFilesOpen(const QListWidgetItem* item);
  // The viewer, or null before the first opening.
  ViewerWindow* Viewer() const { return viewer_.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // A folder, or a file meaning its folder, dropped on the window is chosen as the folder
  // chooser chooses it; nothing else is taken.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  static ColorValue SwatchColor(const QLabel* swatch);
  static void SetSwatchColor(QLabel* swatch, const QColor& color);
  // The working folder becomes `folder`, as the folder chooser sets it.
  void SetWorkingFolder(const QString& folder);

  // Tells every run to end: stop flags, and waiting hand-offs released.
  void StopRuns();
  // Ends every run and releases the workers (joins them).
  void EndRuns();

  bool centred_ = false;
  GridConverter convert_;
  // Every worker started and not yet released; finished ones go at the next Step 2.
  std::vector<std::unique_ptr<TWorkThread>> workers_;
  std::unique_ptr<ViewerWindow> viewer_;
};

}  // namespace tavrel
