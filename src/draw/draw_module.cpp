// The drawing module, tavrel-draw.so: the only code that measures and draws text and antialiased
// shapes with Qt (its fonts and the raster engine of QPainter), so that only a process that draws
// such text loads Qt. The entry points are listed in draw_module.h.
#include "draw/draw_module.h"

#include <QByteArrayView>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QString>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace tavrel {

struct DrawFont {
  int face;
  QFont font;
  QFontMetrics metrics;
};

struct DrawPainter {
  QImage image;
  QPainter painter;
};

namespace {

// A sans-serif face whose glyphs fit a cell of 11 pixels, drawn without smoothing: the legend's
// text beyond its own face.
QFont LegendFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
  font.setPixelSize(11);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

QFont BarFont(int pixels) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  return font;
}

// A picture's painter starts with the application's font resolved for the picture; a label's
// metrics are a picture's, as of one pixel of it.
const QImage& LabelProbe() {
  static const QImage probe(1, 1, QImage::Format_RGB888);
  return probe;
}

QFont LabelFont(int pixels) {
  QImage probe(1, 1, QImage::Format_RGB888);
  const QPainter painter(&probe);
  QFont font = painter.font();
  font.setPixelSize(pixels);
  return font;
}

// The legend's texts are UTF-8 when they are valid UTF-8 (ASCII is both), otherwise Latin-1 as
// older files write them; every other face's are UTF-8.
QString TextOf(const DrawFont* font, const char* text, std::size_t size) {
  const QByteArrayView bytes(text, static_cast<qsizetype>(size));
  if (font->face == kDrawLegendFace && !bytes.isValidUtf8()) return QString::fromLatin1(bytes);
  return QString::fromUtf8(bytes);
}

QColor ColorOf(std::uint32_t argb) {
  return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24);
}

QRect RectOf(DrawBox box) { return QRect(box.left, box.top, box.width, box.height); }

QImage::Format FormatOf(int format) {
  switch (format) {
    case kDrawPixels:
      return QImage::Format_RGB32;
    case kDrawRgb:
      return QImage::Format_RGB888;
    case kDrawRgba:
      return QImage::Format_RGBA8888;
  }
  return QImage::Format_Invalid;
}

DrawFont* OpenFont(int face, int pixels) {
  try {
    switch (face) {
      case kDrawLegendFace: {
        const QFont font = LegendFont();
        return new DrawFont{face, font, QFontMetrics(font)};
      }
      case kDrawBarFace: {
        const QFont font = BarFont(pixels);
        return new DrawFont{face, font, QFontMetrics(font)};
      }
      case kDrawLabelFace: {
        const QFont font = LabelFont(pixels);
        return new DrawFont{face, font, QFontMetrics(font, &LabelProbe())};
      }
    }
  } catch (...) {
  }
  return nullptr;
}

void CloseFont(DrawFont* font) { delete font; }

void Metrics(const DrawFont* font, DrawFontMetrics* out) {
  *out = {font->metrics.ascent(), font->metrics.descent(), font->metrics.height()};
}

int Advance(const DrawFont* font, const char* text, std::size_t size) {
  return font->metrics.horizontalAdvance(TextOf(font, text, size));
}

int HasCharacter(const DrawFont* font, std::uint32_t code) {
  return font->metrics.inFontUcs4(code) ? 1 : 0;
}

void Fit(const DrawFont* font, const char* text, std::size_t size, int most, DrawTextOut out,
         void* context) {
  const QFontMetrics& metrics = font->metrics;
  QString string = TextOf(font, text, size);
  // No character the face draws is narrower than a pixel: a start of `most` characters is all
  // that can show, so that a text of any length takes the same time.
  const bool cut = most > 0 && string.size() > most;
  if (cut) string.truncate(string[most - 1].isHighSurrogate() ? most - 1 : most);
  if (!cut && metrics.horizontalAdvance(string) <= most) {
    out(context, text, size);
    return;
  }
  // Ended by an ellipsis, a cut start keeps one whether or not it fits as it is.
  if (cut) string += metrics.inFontUcs4(0x2026) ? QString(QChar(0x2026)) : QStringLiteral("...");
  const QByteArray fitted = metrics.elidedText(string, Qt::ElideRight, most).toUtf8();
  out(context, fitted.constData(), static_cast<std::size_t>(fitted.size()));
}

DrawBox BoundingBox(const DrawFont* font, const char* text, std::size_t size) {
  const QRect box = font->metrics.boundingRect(TextOf(font, text, size));
  return {box.left(), box.top(), box.width(), box.height()};
}

DrawPainter* Begin(const DrawSurface* surface, int antialias) {
  const QImage::Format format = FormatOf(surface->format);
  if (format == QImage::Format_Invalid) return nullptr;
  auto drawing = std::make_unique<DrawPainter>();
  // Qt paints straight into the caller's pixels.
  drawing->image = QImage(surface->bits, surface->width, surface->height,
                          static_cast<qsizetype>(surface->stride), format);
  if (drawing->image.isNull() || !drawing->painter.begin(&drawing->image)) return nullptr;
  if (antialias) {
    drawing->painter.setRenderHint(QPainter::Antialiasing);
    drawing->painter.setRenderHint(QPainter::TextAntialiasing);
  }
  return drawing.release();
}

void Clip(DrawPainter* drawing, DrawBox box) { drawing->painter.setClipRect(RectOf(box)); }

void Translate(DrawPainter* drawing, double dx, double dy) { drawing->painter.translate(dx, dy); }

void Fill(DrawPainter* drawing, DrawBox box, std::uint32_t color) {
  drawing->painter.fillRect(RectOf(box), ColorOf(color));
}

void Text(DrawPainter* drawing, const DrawFont* font, double x, double baseline, const char* text,
          std::size_t size, std::uint32_t color) {
  QPainter& painter = drawing->painter;
  painter.setFont(font->font);
  painter.setPen(ColorOf(color));
  painter.drawText(QPointF(x, baseline), TextOf(font, text, size));
}

void TextInBox(DrawPainter* drawing, const DrawFont* font, DrawBox box, const char* text,
               std::size_t size, std::uint32_t color) {
  QPainter& painter = drawing->painter;
  painter.setFont(font->font);
  painter.setPen(ColorOf(color));
  painter.drawText(RectOf(box), Qt::AlignLeft | Qt::AlignTop, TextOf(font, text, size));
}

void Polygon(DrawPainter* drawing, const double* xy, int points, double width, std::uint32_t pen,
             std::uint32_t fill) {
  QPolygonF shape;
  for (int i = 0; i < points; ++i) shape << QPointF(xy[2 * i], xy[2 * i + 1]);
  QPainter& painter = drawing->painter;
  painter.setPen(QPen(ColorOf(pen), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  painter.setBrush(ColorOf(fill));
  painter.drawPolygon(shape);
}

void End(DrawPainter* drawing) {
  if (!drawing) return;
  drawing->painter.end();
  delete drawing;
}

constexpr DrawModuleApi kApi = {
    kDrawModuleVersion,
    OpenFont,
    CloseFont,
    Metrics,
    Advance,
    HasCharacter,
    Fit,
    BoundingBox,
    Begin,
    Clip,
    Translate,
    Fill,
    Text,
    TextInBox,
    Polygon,
    End,
};

// Qt's own notices (such as a missing runtime folder) are not the program's output.
void KeepQtQuiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << message.toStdString() << '\n';
}

// Finds and loads the legend's font through Qt's fonts (the font configuration, tens of
// milliseconds), so that the first text drawn is spared the wait.
void LoadFonts() {
  QImage image(16, 11, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setFont(LegendFont());
  painter.drawText(QPoint(0, QFontMetrics(painter.font()).ascent()), QStringLiteral("0"));
}

// What the start made: the application (and the arguments it keeps) and the font loader.
struct Started {
  int argc = 1;
  char name[16] = "tavrel";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QGuiApplication> application;
  std::thread::id thread;
  std::thread fonts;
};

std::mutex g_mutex;
Started* g_started = nullptr;  // guarded by g_mutex; let go by the end, or left to the process's

}  // namespace

}  // namespace tavrel

extern "C" {

__attribute__((visibility("default"))) const tavrel::DrawModuleApi* tavrel_draw_start(int version,
                                                                                      char* problem,
                                                                                      int size) {
  using namespace tavrel;
  if (version != kDrawModuleVersion) {
    std::snprintf(problem, static_cast<std::size_t>(size),
                  "the drawing module is of version %d, the program of %d", kDrawModuleVersion,
                  version);
    return nullptr;
  }
  const std::lock_guard lock(g_mutex);
  if (g_started || QCoreApplication::instance()) return &kApi;
  try {
    auto started = std::make_unique<Started>();
    // Qt's fonts and images need no display: no window is ever shown. Qt sees no arguments of
    // the program's, so a folder named like one of its options stays a folder.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(KeepQtQuiet);
    started->application = std::make_unique<QGuiApplication>(started->argc, started->argv);
    started->thread = std::this_thread::get_id();
    started->fonts = std::thread(LoadFonts);
    g_started = started.release();
  } catch (const std::exception& error) {
    std::snprintf(problem, static_cast<std::size_t>(size), "%s", error.what());
    return nullptr;
  }
  return &kApi;
}

__attribute__((visibility("default"))) void tavrel_draw_end() {
  using namespace tavrel;
  const std::lock_guard lock(g_mutex);
  if (!g_started) return;
  if (g_started->fonts.joinable()) g_started->fonts.join();
  // An application is let go only on its own thread; one made elsewhere lasts to the end.
  if (g_started->thread != std::this_thread::get_id()) return;
  delete g_started;
  g_started = nullptr;
}
}
