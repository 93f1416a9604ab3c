#include "app/viewer_window.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "app/picture_view.h"
#include "platform/file_system.h"
#include "view/cell_probe.h"

namespace tavrel {

namespace {

// How often the shown picture's file is looked at for a new version.
constexpr int kWatchMilliseconds = 500;
// + and - zoom by this.
constexpr double kKeyZoom = 1.25;
// The largest picture the viewer decodes, in megabytes of pixels.
constexpr int kLargestPictureMb = 1100;

QString FromLocal(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

std::string FileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::optional<std::pair<std::int64_t, std::uint64_t>> FileStamp(const std::string& path) {
  const std::optional<std::int64_t> modified = FileModifiedNs(path);
  const std::optional<std::uint64_t> size = FileSize(path);
  if (!modified || !size) return std::nullopt;
  return std::make_pair(*modified, *size);
}

}  // namespace

ViewerWindow::ViewerWindow(QWidget* parent)
    : QMainWindow(parent),
      view_(new PictureView(this)),
      status_(new QLabel(this)),
      watch_(new QTimer(this)) {
  setAttribute(Qt::WA_QuitOnClose, false);
  setCentralWidget(view_);
  statusBar()->addWidget(status_, 1);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setFocusPolicy(Qt::StrongFocus);
  resize(900, 700);
  connect(view_, &PictureView::CursorPixel, this, &ViewerWindow::ShowCell);
  watch_->setInterval(kWatchMilliseconds);
  connect(watch_, &QTimer::timeout, this, &ViewerWindow::CheckForNewPicture);
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::ShowGrid(const std::string& grid_path, GridList grids) {
  grid_path_ = grid_path;
  grids_ = std::move(grids);
  setWindowTitle(FromLocal(FileName(grid_path_)) + QStringLiteral(" - Tavrel"));
  Load(false);
  watch_->start();
}

QString ViewerWindow::StatusText() const { return status_->text(); }

void ViewerWindow::Load(bool keep_view) {
  const std::string png = grid_path_ + ".png";
  shown_ = FileStamp(png);
  probe_.reset();
  if (!shown_) {
    view_->SetNote(FromLocal(FileName(grid_path_)) +
                   QStringLiteral(" has no picture yet: convert its folder first."));
    return;
  }
  QImageReader reader(FromLocal(png));
  reader.setAllocationLimit(kLargestPictureMb);
  QImage image = reader.read();
  if (image.isNull()) {
    view_->SetNote(QStringLiteral("The picture of %1 cannot be shown: %2.")
                       .arg(FromLocal(FileName(grid_path_)), reader.errorString()));
    return;
  }
  probe_ = std::make_unique<CellProbe>(grid_path_);
  view_->SetPicture(std::move(image), keep_view);
}

void ViewerWindow::CheckForNewPicture() {
  if (!isVisible() || grid_path_.empty()) return;
  if (FileStamp(grid_path_ + ".png") != shown_) Load(true);
}

void ViewerWindow::ShowCell(std::optional<QPoint> pixel) {
  if (!pixel || !probe_) {
    status_->clear();
    return;
  }
  const GridFormat& format = probe_->description().format;
  if (probe_->header_note().empty() &&
      view_->picture().size() != QSize(format.width, format.height)) {
    // The header changed since the conversion: its cells are not the picture's pixels.
    status_->setText(QStringLiteral("The picture is not of the size the grid's header gives now: "
                                    "convert the grid again."));
    return;
  }
  status_->setText(FromLocal(probe_->TextAt(pixel->x(), pixel->y())));
}

void ViewerWindow::Page(int step) {
  if (!grids_) return;
  const std::vector<std::string> grids = grids_();
  const auto at = std::find(grids.begin(), grids.end(), grid_path_);
  if (at == grids.end()) {
    if (!grids.empty()) ShowGrid(step > 0 ? grids.front() : grids.back(), grids_);
    return;
  }
  const std::ptrdiff_t next = (at - grids.begin()) + step;
  if (next < 0 || next >= std::ptrdiff_t(grids.size())) return;
  ShowGrid(grids[std::size_t(next)], grids_);
}

void ViewerWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      view_->ZoomBy(kKeyZoom, view_->ZoomAnchor());
      break;
    case Qt::Key_Minus:
      view_->ZoomBy(1 / kKeyZoom, view_->ZoomAnchor());
      break;
    case Qt::Key_0:
      view_->Fit();
      break;
    case Qt::Key_1:
      view_->ShowActualSize(view_->ZoomAnchor());
      break;
    case Qt::Key_PageUp:
      Page(-1);
      break;
    case Qt::Key_PageDown:
      Page(1);
      break;
    case Qt::Key_Escape:
      close();
      break;
    default:
      QMainWindow::keyPressEvent(event);
      return;
  }
  event->accept();
}

}  // namespace tavrel
