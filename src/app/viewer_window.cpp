#include "app/viewer_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "app/picture_view.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/scoped_fd.h"
#include "view/cell_probe.h"

namespace tavrel {

namespace {

// How often the shown picture's file is looked at for a new version.
constexpr int kWatchMilliseconds = 500;
// + and - zoom by this.
constexpr double kKeyZoom = 1.25;
// The largest picture the viewer decodes, in megabytes of pixels.
constexpr int kLargestPictureMb = 1100;

// A text of the probe's (UTF-8, names' bytes that are not text already escaped).
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString ShownName(const std::string& path) { return FromUtf8(ShownFileName(path)); }

// The picture at `path`, whatever bytes its name holds, decoded; empty with `error` set when it
// cannot be. Only a plain file is read: a name never opens a device or waits on a pipe.
QImage ReadPicture(const std::string& path, QString& error) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    error = FromUtf8(IoError::FromErrno(errno).what());
    return {};
  }
  struct stat status {};
  QFile file;
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      !file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    error = QStringLiteral("it is not a plain file that can be read");
    return {};
  }
  fd.Release();  // the file closes it
  QImageReader reader(&file);
  reader.setAllocationLimit(kLargestPictureMb);
  QImage image = reader.read();
  if (image.isNull()) error = reader.errorString();
  return image;
}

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
      note_(new QLabel(this)),
      watch_(new QTimer(this)) {
  setAttribute(Qt::WA_QuitOnClose, false);
  setCentralWidget(view_);
  statusBar()->addWidget(status_, 1);
  statusBar()->addPermanentWidget(note_);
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
  setWindowTitle(ShownName(grid_path_) + QStringLiteral(" - Tavrel"));
  Load(false);
  watch_->start();
}

QString ViewerWindow::StatusText() const { return status_->text(); }

QString ViewerWindow::PictureNote() const { return note_->text(); }

void ViewerWindow::Load(bool keep_view) {
  const std::string png = grid_path_ + ".png";
  shown_ = FileStamp(png);
  probe_ = std::make_unique<CellProbe>(grid_path_);
  note_->clear();
  if (!shown_) {
    view_->SetNote(FromUtf8(probe_->NoPictureNote()));
    return;
  }
  QString error;
  QImage image = ReadPicture(png, error);
  if (image.isNull()) {
    view_->SetNote(
        QStringLiteral("The picture of %1 cannot be shown: %2.").arg(ShownName(grid_path_), error));
    return;
  }
  probe_->SetPicture(image.width(), image.height(), shown_->first, [&image](int x, int y) {
    const QRgb pixel = image.pixel(x, y);
    return RGB(qRed(pixel), qGreen(pixel), qBlue(pixel));
  });
  note_->setText(FromUtf8(probe_->picture_note()));
  view_->SetPicture(std::move(image), keep_view);
}

void ViewerWindow::CheckForNewPicture() {
  if (!isVisible() || grid_path_.empty()) return;
  if (FileStamp(grid_path_ + ".png") != shown_ || (probe_ && probe_->InputsChanged())) Load(true);
}

void ViewerWindow::ShowCell(std::optional<QPoint> pixel) {
  if (!pixel || !probe_) {
    status_->clear();
    return;
  }
  status_->setText(FromUtf8(probe_->TextAt(pixel->x(), pixel->y())));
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
