/*
 * Builds the main window and ties clicks, drops and keys to the two steps. Step 1 runs on the UI
 * thread and gets the form itself to work on; Step 2 reads the range back from the labels and
 * gives the form to a new worker thread. The workers stay in a list, because a stopped one may
 * still be winding down when the next starts, and WorkThread points to the newest. Workers refer
 * to the form, so they must be stopped and joined before its controls go.
 */
#include "app/main_form.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QToolButton>
#include <functional>
#include <stdexcept>

#include "app/dialogs.h"
#include "app/folder_chooser.h"
#include "app/tapplication.h"
#include "app/viewer_window.h"
#include "grid/header_scan.h"
#include "grid/strict_int.h"
#include "platform/format.h"
#include "platform/path.h"
#include "render/grid_renderer.h"
#include "steps/step1.h"
#include "steps/ui_thread.h"

namespace tavrel {

namespace {

// Text ends at its first NUL byte, since it is passed as a C string.
QString FromLocal(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }
std::string ToLocal(const QString& text) { return text.toLocal8Bit().toStdString(); }

// Pixels rather than points keep the text in proportion to the fixed pixel layout on screens of
// other resolutions.
QFont PixelFont(const char* family, int pixels) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  return font;
}

constexpr int kItemHeight = 14;

// The list given as parent appends the item and owns it; the pointer is good until the list is
// cleared.
QListWidgetItem* AddItem(QListWidget* list, const QString& text) {
  auto* item = new QListWidgetItem(text, list);
  item->setSizeHint(QSize(0, kItemHeight));
  return item;
}

// A file list entry keeps its name's own bytes here: its text shows them with escapes where they
// are not UTF-8, which a QString cannot carry back.
constexpr int kNameBytesRole = Qt::UserRole;

// Text and bytes must change together: with only the text replaced, FileName would still return
// the earlier name.
void SetFileName(QListWidgetItem* item, const std::string& name) {
  item->setText(FromLocal(EscapeControls(name)));
  item->setData(kNameBytesRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

// An item without stored bytes falls back to its visible text.
std::string FileName(const QListWidgetItem* item) {
  const QVariant bytes = item->data(kNameBytesRole);
  return bytes.isValid() ? bytes.toByteArray().toStdString() : ToLocal(item->text());
}

template <typename T>
T* Place(T* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
  return widget;
}

}  // namespace

// The chosen colour is also where the next chooser opens. Both swatch buttons share one
// ColorDialog1, so End color opens on the colour last picked for Start color. Cancelling changes
// nothing.
bool TColorDialog::Execute() {
  const std::optional<QColor> chosen = CurrentDialogs().ChooseColor(owner_, color_);
  if (!chosen) return false;
  color_ = *chosen;
  return true;
}

// The controls come first, because FormCreate writes to the labels, buttons and log.
TForm1::TForm1(QWidget* parent) : QWidget(parent), ColorDialog1(this), convert_(&RenderListedGrid) {
  CreateControls();
  FormCreate();
}

TForm1::~TForm1() {
  viewer_.reset();
  EndRuns();
}

// Counts earlier workers that are still winding down as well as WorkThread.
bool TForm1::RunInProgress() const {
  for (const auto& worker : workers_) {
    if (!worker->Finished()) return true;
  }
  return false;
}

void TForm1::StopRuns() {
  // A worker waiting for the UI thread is released; one between hand-offs meets the stop flag
  // or a refused hand-off at once. Either way its run ends promptly.
  for (const auto& worker : workers_) worker->StopQuietly();
  // Comes after every worker has its stop flag, so that a released worker finds the request
  // already there.
  if (RunInProgress()) CancelHandOffs();
}

// Clearing the list joins the threads. Without StopRuns first, that join would wait for a whole
// run, or for a worker that is itself waiting for this thread. WorkThread points into the list, so
// it is reset with it.
void TForm1::EndRuns() {
  StopRuns();
  workers_.clear();
  WorkThread = nullptr;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The window goes now. The workers are joined when it is destroyed, once no hand-off of
  // theirs is on the UI thread's stack any more.
  StopRuns();
  // The viewer is a window without a parent, so closing the form would leave it open.
  if (viewer_) viewer_->close();
  QWidget::closeEvent(event);
}

void TForm1::CreateControls() {
  setWindowTitle(QStringLiteral("Tavrel"));
  // CustomizeWindowHint drops the default title bar buttons, so just the hints named here remain:
  // no minimise or maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(558, 292);
  setFont(PixelFont("Arial", 11));
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  SpeedButtonStartClr = Place(new QToolButton(this), 2, 4, 99, 22);
  SpeedButtonStartClr->setText(QStringLiteral("Start color"));
  SpeedButtonEndClr = Place(new QToolButton(this), 109, 4, 99, 22);
  SpeedButtonEndClr->setText(QStringLiteral("End color"));
  for (QToolButton* button : {SpeedButtonStartClr, SpeedButtonEndClr}) {
    button->setAutoRaise(true);  // flat: raised only under the mouse
    button->setFocusPolicy(Qt::NoFocus);
  }
  LabelStartClr = Place(new QLabel(this), 2, 28, 99, 13);
  LabelEndClr = Place(new QLabel(this), 109, 28, 99, 13);
  // A swatch's colour lives in its palette, and a label does not paint that background unless it
  // is told to fill it.
  for (QLabel* swatch : {LabelStartClr, LabelEndClr}) swatch->setAutoFillBackground(true);
  Label3 = Place(new QLabel(QStringLiteral("Directory"), this), 216, 8, 44, 14);
  LabelMin = Place(new QLabel(QStringLiteral("Min:"), this), 456, 40, 19, 14);
  LabelMax = Place(new QLabel(QStringLiteral("Max:"), this), 456, 64, 23, 14);
  LabelMinVal = Place(new QLabel(this), 488, 40, 63, 13);
  LabelMaxVal = Place(new QLabel(this), 488, 64, 63, 13);

  EditDir = Place(new QLineEdit(this), 262, 4, 243, 22);
  // The folder cannot be typed; it comes from the chooser or a drop, which also reset the list and
  // the step buttons.
  EditDir->setEnabled(false);
  ButtonBrowse = Place(new QPushButton(QStringLiteral("..."), this), 510, 2, 41, 25);
  ButtonStep1 =
      Place(new QPushButton(QStringLiteral("Step1: find minima and maxima"), this), 2, 48, 205, 25);
  ButtonStep2 =
      Place(new QPushButton(QStringLiteral("Step2: process binary data"), this), 2, 78, 205, 25);

  // The panel fills the rest of the form: 112 + 180 = 292 high, and its lists share the width, 397
  // + 161 = 558.
  Panel1 = Place(new QFrame(this), 0, 112, 558, 180);
  Panel1->setFrameShape(QFrame::NoFrame);
  const QFont list_font = PixelFont("Courier New", 11);
  ListBoxStatus = Place(new QListWidget(Panel1), 0, 0, 397, 180);
  ListBoxFiles = Place(new QListWidget(Panel1), 397, 0, 161, 180);
  for (QListWidget* list : {ListBoxStatus, ListBoxFiles}) {
    list->setFont(list_font);
    // Lets the list measure one row for all, which holds because AddItem gives each the same
    // height.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
  }

  ButtonStop = Place(new QPushButton(QStringLiteral("STOP!"), this), 210, 48, 235, 55);
  ButtonStop->setFont(PixelFont("Arial", 32));
  ButtonStop->setEnabled(false);

  for (QLabel* label :
       {LabelStartClr, LabelEndClr, Label3, LabelMin, LabelMax, LabelMinVal, LabelMaxVal}) {
    label->setFocusPolicy(Qt::NoFocus);
  }
  // Caption labels size themselves to their text; the swatches and range labels keep theirs.
  for (QLabel* label : {Label3, LabelMin, LabelMax}) label->adjustSize();
  // Each call puts its second widget right after its first, so the chain has to be built from the
  // front.
  setTabOrder(EditDir, ButtonBrowse);
  setTabOrder(ButtonBrowse, ButtonStep1);
  setTabOrder(ButtonStep1, ButtonStep2);
  setTabOrder(ButtonStep2, ListBoxStatus);
  setTabOrder(ListBoxStatus, ListBoxFiles);
  setTabOrder(ListBoxFiles, ButtonStop);

  // Each handler runs guarded: an error it raises goes to the application's error box.
  const auto on_click = [this](QAbstractButton* button, std::function<void()> handler) {
    // The connection keeps its own copy of the handler, since the parameter is gone before any
    // click.
    connect(button, &QAbstractButton::clicked, this, [handler] { Guarded(handler); });
  };
  on_click(SpeedButtonStartClr, [this] { SpeedButtonStartClrClick(); });
  on_click(SpeedButtonEndClr, [this] { SpeedButtonEndClrClick(); });
  on_click(ButtonBrowse, [this] { ButtonBrowseClick(); });
  on_click(ButtonStep1, [this] { ButtonStep1Click(); });
  on_click(ButtonStep2, [this] { ButtonStep2Click(); });
  on_click(ButtonStop, [this] { ButtonStopClick(); });

  // A listed grid opens in the viewer on a double click or Enter.
  connect(ListBoxFiles, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { Guarded([&] { ListBoxFilesOpen(item); }); });
  // Qt tells the main Return key from the keypad's Enter, so both are bound. They act only while
  // the list has the focus; with no current item the handler gets null and does nothing.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    connect(new QShortcut(QKeySequence(key), ListBoxFiles, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, this,
            [this] { Guarded([&] { ListBoxFilesOpen(ListBoxFiles->currentItem()); }); });
  }
  setAcceptDrops(true);
}

void TForm1::showEvent(QShowEvent* event) {
  // Centres on the first show only, so a window shown again stays where the user moved it.
  if (!centred_) {
    centred_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  QWidget::showEvent(event);
}

void TForm1::FormCreate() {
  SetSwatchColor(LabelStartClr, QColor(255, 0, 0));
  SetSwatchColor(LabelEndClr, QColor(0, 128, 0));
  EditDir->setText(QDir::toNativeSeparators(QDir::currentPath()));
  // The range labels that Step 2 parses are still empty.
  ButtonStep2->setEnabled(false);
  DebugPrint("Initialized successfully ...");
}

void TForm1::SpeedButtonStartClrClick() {
  if (ColorDialog1.Execute()) SetSwatchColor(LabelStartClr, ColorDialog1.Color());
}

void TForm1::SpeedButtonEndClrClick() {
  if (ColorDialog1.Execute()) SetSwatchColor(LabelEndClr, ColorDialog1.Color());
}

void TForm1::ButtonBrowseClick() {
  ButtonBrowse->setEnabled(false);
  const QString folder = SelectFolder(this, QStringLiteral("Choose a working folder"));
  // An empty answer is a cancel and leaves the folder, the list and the buttons as they were.
  if (!folder.isEmpty()) SetWorkingFolder(folder);
  ButtonBrowse->setEnabled(true);
}

// The listed files and the range belong to the old folder, so the list is emptied, Step 2 closed
// and Step 1 opened.
void TForm1::SetWorkingFolder(const QString& folder) {
  ListBoxFiles->clear();
  // The trip through the local encoding shows the folder as Folder() will return it: a character
  // the encoding lacks is already replaced here, where the user can see it.
  EditDir->setText(FromLocal(ToLocal(folder)));
  ButtonStep2->setEnabled(false);
  ButtonStep1->setEnabled(true);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Without this acceptance Qt sends no drop event for the drag.
  if (!DroppedFolder(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString folder = DroppedFolder(event->mimeData());
  if (folder.isEmpty()) return;
  event->acceptProposedAction();
  SetWorkingFolder(folder);
}

void TForm1::ListBoxFilesOpen(const QListWidgetItem* item) {
  if (!item) return;
  if (!viewer_) viewer_ = std::make_unique<ViewerWindow>();
  // Reads the folder and list when it is called, not now, so the viewer gets the files as they
  // stand then. It holds this, which is why the destructor resets the viewer first.
  const auto grids = [this] {
    std::vector<std::string> paths;
    for (int i = 0; i < FileCount(); ++i) paths.push_back(JoinPath(Folder(), FileAt(i)));
    return paths;
  };
  viewer_->ShowGrid(JoinPath(Folder(), FileName(item)), grids);
  viewer_->show();
  viewer_->raise();
  viewer_->activateWindow();
}

void TForm1::ButtonStep1Click() {
  try {
    RunHeaderScan(*this);
  } catch (const HeaderError& error) {
    // The error box names the header.
    throw std::runtime_error(HeaderErrorText(Folder(), error));
  }
}

void TForm1::ButtonStep2Click() {
  ButtonStep2->setEnabled(false);
  ButtonStop->setEnabled(true);
  const std::int32_t min = StrToInt(ToLocal(LabelMinVal->text()));
  const std::int32_t max = StrToInt(ToLocal(LabelMaxVal->text()));
  // Workers whose runs have ended are released here; joining them cannot block.
  std::erase_if(workers_, [this](const std::unique_ptr<TWorkThread>& worker) {
    // The current worker is kept even when finished, so WorkThread stays valid until it is
    // replaced below. With A finished and current, the next click keeps A and adds B; the click
    // after that releases A.
    return worker->Finished() && worker.get() != WorkThread;
  });
  workers_.push_back(std::make_unique<TWorkThread>(*this, min, max, convert_));
  // The worker lives on the heap, so this pointer survives the vector's growth.
  WorkThread = workers_.back().get();
}

// Only asks the worker to stop and does not wait for it, so Step 2 can be clicked while the old
// run is still ending. WorkThread is null before the first run.
void TForm1::ButtonStopClick() {
  ButtonStop->setEnabled(false);
  if (WorkThread) WorkThread->RequestStop();
  ButtonStep2->setEnabled(true);
}

void TForm1::ReportError(std::exception_ptr error) {
  // Rethrown inside Guarded, so that a stored exception is handled just like one raised in a click
  // handler.
  Guarded([&] { std::rethrow_exception(error); });
}

std::string TForm1::Folder() { return ToLocal(EditDir->text()); }

void TForm1::DebugPrint(const std::string& text) {
  // Goes through Synchronize because a worker may log too, and widgets belong to the UI thread.
  // Capturing the text by reference relies on the lambda having run before Synchronize returns.
  Synchronize([this, &text] {
    AddItem(ListBoxStatus, FromLocal(text));
    ListBoxStatus->scrollToBottom();
  });
}

int TForm1::FileCount() { return ListBoxFiles->count(); }

// The index must be from 0 to FileCount() - 1; outside that the list gives null, which FileName
// would dereference.
std::string TForm1::FileAt(int i) { return FileName(ListBoxFiles->item(i)); }

ColorValue TForm1::StartColor() { return SwatchColor(LabelStartClr); }

ColorValue TForm1::EndColor() { return SwatchColor(LabelEndClr); }

void TForm1::ClearLog() { ListBoxStatus->clear(); }

// Deletes the items, so no item pointer may be kept across this call.
void TForm1::ClearFiles() { ListBoxFiles->clear(); }

void TForm1::AddFile(const std::string& name) {
  // The item starts with empty text, so that SetFileName sets the shown name and the stored bytes
  // together.
  SetFileName(AddItem(ListBoxFiles, QString()), name);
}

// Needs an index of an existing entry, like FileAt.
void TForm1::SetFileAt(int i, const std::string& name) { SetFileName(ListBoxFiles->item(i), name); }

// Step 2 parses these labels again with StrToInt, so both texts must be integers it accepts, with
// no unit or other decoration.
void TForm1::ShowRange(const std::string& min, const std::string& max) {
  LabelMinVal->setText(FromLocal(min));
  LabelMaxVal->setText(FromLocal(max));
}

void TForm1::ShowMessage(const std::string& text) {
  CurrentDialogs().Message(this, FromLocal(text));
}

void TForm1::SetStep1Enabled(bool enabled) { ButtonStep1->setEnabled(enabled); }

void TForm1::SetStep2Enabled(bool enabled) { ButtonStep2->setEnabled(enabled); }

// The palette is the only place the colour is kept, so what a run gets is what the user sees. Any
// alpha is dropped.
ColorValue TForm1::SwatchColor(const QLabel* swatch) {
  const QColor c = swatch->palette().color(QPalette::Window);
  return RGB(c.red(), c.green(), c.blue());
}

void TForm1::SetSwatchColor(QLabel* swatch, const QColor& color) {
  QPalette p = swatch->palette();
  p.setColor(QPalette::Window, color);
  // The change was made on a copy; setting it back is what applies it and repaints the label.
  swatch->setPalette(p);
}

}  // namespace tavrel
