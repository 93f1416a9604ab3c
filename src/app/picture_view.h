#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <optional>

namespace tavrel {

// A picture shown at any zoom: fitted at first, zoomed about a point, panned by dragging, its
// pixels sharp (no smoothing) once larger than the screen's. Tells which picture pixel the
// cursor is over. Without a picture it shows a one-line note. UI thread only.
class PictureView : public QWidget {
  Q_OBJECT

 public:
  explicit PictureView(QWidget* parent = nullptr);

  // Shows `image`, fitted (or, when `keep_view`, at the zoom and place it had).
  void SetPicture(QImage image, bool keep_view = false);
  // Shows `note` in place of a picture.
  void SetNote(const QString& note);
  const QImage& picture() const { return image_; }
  const QString& note() const { return note_; }

  // Zooms by `factor` about `anchor` (a point of this widget), which stays over the same pixel.
  void ZoomBy(double factor, QPointF anchor);
  // The whole picture, centred.
  void Fit();
  // One screen pixel a picture pixel, about `anchor`.
  void ShowActualSize(QPointF anchor);
  // The cursor's place, or the centre when the cursor is outside.
  QPointF ZoomAnchor() const;

  double scale() const { return scale_; }
  // The picture pixel under `point` of this widget; empty outside the picture.
  std::optional<QPoint> PixelAt(QPointF point) const;
  // The widget point over the centre of picture pixel `pixel`.
  QPointF PointOf(QPoint pixel) const;

 signals:
  // The pixel under the cursor, or none (outside the picture, or the cursor gone).
  void CursorPixel(std::optional<QPoint> pixel);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void SetScale(double scale, QPointF anchor);
  void TellCursor(QPointF point);

  QImage image_;
  QString note_;
  double scale_ = 1;
  QPointF offset_;  // where the picture's upper-left corner lies in this widget
  bool fitted_ = true;
  std::optional<QPointF> drag_from_;
};

}  // namespace tavrel
