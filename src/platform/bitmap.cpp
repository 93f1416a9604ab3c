#include "platform/bitmap.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/large_buffer.h"
#include "platform/legend_face.h"

namespace tavrel {

namespace {

// The pixel memory of the last image let go on this thread, for the next one: a run's images
// are mostly of one size, and memory used again costs no page faults.
struct PixelMemory {
  LargeMemory memory;
  std::size_t bytes = 0;
};
struct SparePixels {
  PixelMemory spare;
  ~SparePixels() { std::free(spare.memory.base); }
};
thread_local SparePixels t_spare_pixels;

void ReleasePixels(void* info) {
  auto* pixels = static_cast<PixelMemory*>(info);
  PixelMemory& spare = t_spare_pixels.spare;
  if (pixels->bytes > spare.bytes) std::swap(*pixels, spare);
  std::free(pixels->memory.base);
  delete pixels;
}

QImage MakeWhiteImage(int width, int height) {
  // The pixels in memory of our own (huge pages for a large image), which the image gives back.
  const std::size_t row_bytes = static_cast<std::size_t>(std::max(width, 0)) * sizeof(Pixel);
  const std::size_t bytes = row_bytes * static_cast<std::size_t>(std::max(height, 0));
  if (width <= 0 || height <= 0 || bytes / row_bytes != static_cast<std::size_t>(height) ||
      row_bytes > static_cast<std::size_t>(INT32_MAX)) {
    throw OutOfMemoryError();
  }
  auto pixels = std::make_unique<PixelMemory>();
  PixelMemory& spare = t_spare_pixels.spare;
  if (spare.bytes >= bytes && spare.bytes / 2 <= bytes) {
    std::swap(*pixels, spare);
  } else {
    pixels->memory = AllocateLarge(bytes);
    pixels->bytes = bytes;
    if (!pixels->memory.data) throw OutOfMemoryError();
  }
  auto* data = static_cast<uchar*>(pixels->memory.data);
  QImage image(data, width, height, static_cast<qsizetype>(row_bytes), QImage::Format_RGB32,
               ReleasePixels, pixels.get());
  if (image.isNull()) {
    ReleasePixels(pixels.release());
    throw OutOfMemoryError();
  }
  pixels.release();  // the image's now
  image.fill(PixelFromColor(kWhite));
  return image;
}

QFont LegendFont() {
  // A sans-serif face whose glyphs fit a cell of 11 pixels, drawn without smoothing.
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
  font.setPixelSize(Canvas::kTextCellHeight);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

}  // namespace

void PrepareLegendFont() {
  QImage image(16, Canvas::kTextCellHeight, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setFont(LegendFont());
  painter.drawText(QPoint(0, QFontMetrics(painter.font()).ascent()), QStringLiteral("0"));
}

Canvas::Canvas(QImage& image) : image_(image) {}

Canvas::~Canvas() = default;

void Canvas::Plot(int x, int y, ColorValue c) {
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
  ReleaseContext();
  reinterpret_cast<Pixel*>(image_.scanLine(y))[x] = PixelFromColor(c);
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
  y1 -= top_;
  y2 -= top_;
  if (x2 <= x1 || y2 <= y1) return;
  // Only the part inside the image is touched, so huge rectangles cost nothing extra.
  const int left = std::max(x1, 0);
  const int right = std::min(x2, image_.width());
  const int top = std::max(y1, 0);
  const int bottom = std::min(y2, image_.height());
  if (left >= right || top >= bottom) return;
  ReleaseContext();
  const Pixel fill = PixelFromColor(brush_);
  const Pixel outline = PixelFromColor(pen_);
  for (int y = top; y < bottom; ++y) {
    Pixel* row = reinterpret_cast<Pixel*>(image_.scanLine(y));
    const bool edge_row = (y == y1 || y == y2 - 1);
    for (int x = left; x < right; ++x) {
      row[x] = (edge_row || x == x1 || x == x2 - 1) ? outline : fill;
    }
  }
}

void Canvas::Line(int xa, int ya, int xb, int yb) {
  ya -= top_;
  yb -= top_;
  // Bresenham's walk; the end point itself is not drawn.
  const int dx = std::abs(xb - xa);
  const int dy = -std::abs(yb - ya);
  const int sx = xa < xb ? 1 : -1;
  const int sy = ya < yb ? 1 : -1;
  int err = dx + dy;
  int x = xa;
  int y = ya;
  while (x != xb || y != yb) {
    Plot(x, y, pen_);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

QPainter& Canvas::Painter() {
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(&image_);
    painter_->setFont(LegendFont());
    painter_->setBackgroundMode(Qt::TransparentMode);
  }
  return *painter_;
}

namespace {

// UTF-8 when it is valid UTF-8 (ASCII is both), otherwise Latin-1 as older files write it.
QString TextString(std::string_view text) {
  const QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
  return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

}  // namespace

int Canvas::TextWidth(std::string_view text) {
  if (const LegendFace* face = LegendFace::Installed(); face && LegendFace::Draws(text)) {
    return face->Width(text);
  }
  return QFontMetrics(Painter().font()).horizontalAdvance(TextString(text));
}

void Canvas::TextOut(int x, int y, std::string_view text) {
  y -= top_;
  const LegendFace* face = LegendFace::Installed();
  if (!face || !LegendFace::Draws(text)) {
    QtTextOut(x, y, text);
    return;
  }
  // The cell and the glyphs within it, clipped to the image, opaque as Qt paints them.
  ReleaseContext();
  const int left = std::max(x, 0);
  const int right = std::min(x + face->Width(text), image_.width());
  const int top = std::max(y, 0);
  const int bottom = std::min(y + kTextCellHeight, image_.height());
  if (left >= right || top >= bottom) return;
  const Pixel cell = PixelFromColor(brush_) | 0xFF000000u;
  for (int row = top; row < bottom; ++row) {
    Pixel* pixels = reinterpret_cast<Pixel*>(image_.scanLine(row));
    std::fill(pixels + left, pixels + right, cell);
  }
  const Pixel ink = PixelFromColor(text_color_) | 0xFF000000u;
  face->Draw(text, x, y + face->ascent(), [&](int px, int py) {
    if (px >= left && px < right && py >= top && py < bottom) {
      reinterpret_cast<Pixel*>(image_.scanLine(py))[px] = ink;
    }
  });
}

void Canvas::QtTextOut(int x, int y, std::string_view text) {
  QPainter& painter = Painter();
  const QString qtext = TextString(text);
  const QFontMetrics metrics(painter.font());
  const QRect cell(x, y, metrics.horizontalAdvance(qtext), kTextCellHeight);
  painter.setClipRect(cell);
  painter.fillRect(cell, QColor(GetRValue(brush_), GetGValue(brush_), GetBValue(brush_)));
  painter.setPen(QColor(GetRValue(text_color_), GetGValue(text_color_), GetBValue(text_color_)));
  painter.drawText(QPoint(x, y + metrics.ascent()), qtext);
  painter.setClipping(false);
}

void Canvas::ReleaseContext() {
  if (painter_) {
    painter_->end();
    painter_.reset();
  }
}

Bitmap::Bitmap(int width, int height) : image_(MakeWhiteImage(width, height)), canvas_(image_) {}

Bitmap::~Bitmap() = default;

BitmapHandle Bitmap::Handle() {
  canvas_.ReleaseContext();
  return this;
}

int GetDIBits(BitmapHandle bitmap, int first, int lines, void* bits, const BitmapInfoHeader* info) {
  if (!bitmap || !bits || !info || info->biBitCount != 24 || info->biHeight <= 0 ||
      info->biWidth != bitmap->width() || first < 0 || lines < 0) {
    return 0;
  }
  const int width = bitmap->width();
  const int height = bitmap->height();
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  auto* out = static_cast<std::uint8_t*>(bits);
  int copied = 0;
  for (int line = first; line < first + lines && line < height; ++line, ++copied) {
    const Pixel* src = bitmap->ScanLine(height - 1 - line);
    std::uint8_t* dst = out + static_cast<std::size_t>(line - first) * stride;
    for (int x = 0; x < width; ++x) {
      const Pixel p = src[x];
      dst[3 * x] = p & 0xFF;              // blue
      dst[3 * x + 1] = (p >> 8) & 0xFF;   // green
      dst[3 * x + 2] = (p >> 16) & 0xFF;  // red
    }
  }
  return copied;
}

}  // namespace tavrel
