#include "app/picture_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// Zoom limits: a pixel of the picture from a sixty-fourth of a screen pixel to 64 of them.
constexpr double kLeastScale = 1.0 / 64;
constexpr double kMostScale = 64;
// One wheel notch (120 units) zooms by this.
constexpr double kNotchFactor = 1.25;

}  // namespace

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setMinimumSize(160, 120);
  setAutoFillBackground(false);
}

void PictureView::SetPicture(QImage image, bool keep_view) {
  const bool same_size = image.size() == image_.size();
  image_ = std::move(image);
  note_.clear();
  if (!keep_view || !same_size || fitted_) Fit();
  update();
  TellCursor(mapFromGlobal(QCursor::pos()));
}

void PictureView::SetNote(const QString& note) {
  image_ = QImage();
  note_ = note;
  update();
  emit CursorPixel(std::nullopt);
}

void PictureView::Fit() {
  fitted_ = true;
  if (image_.isNull()) return;
  scale_ =
      std::clamp(std::min(double(width()) / image_.width(), double(height()) / image_.height()),
                 kLeastScale, kMostScale);
  offset_ =
      QPointF((width() - image_.width() * scale_) / 2, (height() - image_.height() * scale_) / 2);
  update();
}

void PictureView::SetScale(double scale, QPointF anchor) {
  if (image_.isNull()) return;
  scale = std::clamp(scale, kLeastScale, kMostScale);
  // The picture point under the anchor stays there.
  offset_ = anchor - (anchor - offset_) * (scale / scale_);
  scale_ = scale;
  fitted_ = false;
  update();
  TellCursor(mapFromGlobal(QCursor::pos()));
}

void PictureView::ZoomBy(double factor, QPointF anchor) { SetScale(scale_ * factor, anchor); }

void PictureView::ShowActualSize(QPointF anchor) { SetScale(1, anchor); }

QPointF PictureView::ZoomAnchor() const {
  const QPoint cursor = mapFromGlobal(QCursor::pos());
  if (rect().contains(cursor)) return cursor;
  return QPointF(width() / 2.0, height() / 2.0);
}

std::optional<QPoint> PictureView::PixelAt(QPointF point) const {
  if (image_.isNull()) return std::nullopt;
  const double x = std::floor((point.x() - offset_.x()) / scale_);
  const double y = std::floor((point.y() - offset_.y()) / scale_);
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return std::nullopt;
  return QPoint(int(x), int(y));
}

QPointF PictureView::PointOf(QPoint pixel) const {
  return offset_ + QPointF(pixel.x() + 0.5, pixel.y() + 0.5) * scale_;
}

void PictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Dark));
  if (image_.isNull()) {
    painter.setPen(palette().color(QPalette::BrightText));
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, note_);
    return;
  }
  // Only the picture's visible part is drawn, so a deep zoom costs no more than a fitted view.
  const double left = std::max(0.0, std::floor(-offset_.x() / scale_));
  const double top = std::max(0.0, std::floor(-offset_.y() / scale_));
  const double right =
      std::min<double>(image_.width(), std::ceil((width() - offset_.x()) / scale_));
  const double bottom =
      std::min<double>(image_.height(), std::ceil((height() - offset_.y()) / scale_));
  if (right <= left || bottom <= top) return;
  const QRect source(int(left), int(top), int(right - left), int(bottom - top));
  const QRectF target(offset_.x() + left * scale_, offset_.y() + top * scale_,
                      source.width() * scale_, source.height() * scale_);
  // Sharp pixels when zoomed in; smoothing only where the picture is shrunk.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, scale_ < 1);
  painter.drawImage(target, image_, source);
}

void PictureView::resizeEvent(QResizeEvent* event) {
  if (fitted_) Fit();
  QWidget::resizeEvent(event);
}

void PictureView::wheelEvent(QWheelEvent* event) {
  const double notches = event->angleDelta().y() / 120.0;
  if (notches != 0) ZoomBy(std::pow(kNotchFactor, notches), event->position());
  event->accept();
}

void PictureView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    drag_from_ = event->position();
    setCursor(Qt::ClosedHandCursor);
  }
  event->accept();
}

void PictureView::mouseMoveEvent(QMouseEvent* event) {
  if (drag_from_ && (event->buttons() & Qt::LeftButton)) {
    offset_ += event->position() - *drag_from_;
    drag_from_ = event->position();
    fitted_ = false;
    update();
  }
  TellCursor(event->position());
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    drag_from_.reset();
    unsetCursor();
  }
  event->accept();
}

void PictureView::leaveEvent(QEvent* event) {
  emit CursorPixel(std::nullopt);
  QWidget::leaveEvent(event);
}

void PictureView::TellCursor(QPointF point) {
  emit CursorPixel(rect().contains(point.toPoint()) ? PixelAt(point) : std::nullopt);
}

}  // namespace tavrel
