// The text a bitmap's canvas draws with Qt's fonts: what the legend's own face does not draw.
// The only drawing of this layer that needs Qt, apart so that a program drawing nothing else
// links no Qt at all.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include "draw/bitmap.h"

namespace tavrel {

namespace {

QFont LegendFont() {
  // A sans-serif face whose glyphs fit a cell of 11 pixels, drawn without smoothing.
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
  font.setPixelSize(Canvas::kTextCellHeight);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// UTF-8 when it is valid UTF-8 (ASCII is both), otherwise Latin-1 as older files write it.
QString TextString(std::string_view text) {
  const QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
  return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

}  // namespace

void PrepareLegendFont() {
  QImage image(16, Canvas::kTextCellHeight, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setFont(LegendFont());
  painter.drawText(QPoint(0, QFontMetrics(painter.font()).ascent()), QStringLiteral("0"));
}

int Canvas::QtTextWidth(std::string_view text) {
  return QFontMetrics(LegendFont()).horizontalAdvance(TextString(text));
}

void Canvas::QtTextOut(int x, int y, std::string_view text) {
  // Qt paints straight into the bitmap's pixels.
  QImage image(reinterpret_cast<uchar*>(bitmap_.ScanLine(0)), bitmap_.width(), bitmap_.height(),
               static_cast<qsizetype>(bitmap_.width()) * qsizetype(sizeof(Pixel)),
               QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setFont(LegendFont());
  painter.setBackgroundMode(Qt::TransparentMode);
  const QString qtext = TextString(text);
  const QFontMetrics metrics(painter.font());
  const QRect cell(x, y, metrics.horizontalAdvance(qtext), kTextCellHeight);
  painter.setClipRect(cell);
  painter.fillRect(cell, QColor(GetRValue(brush_), GetGValue(brush_), GetBValue(brush_)));
  painter.setPen(QColor(GetRValue(text_color_), GetGValue(text_color_), GetBValue(text_color_)));
  painter.drawText(QPoint(x, y + metrics.ascent()), qtext);
}

}  // namespace tavrel
