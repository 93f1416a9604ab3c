#include "draw/painter.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QString>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "draw/bitmap.h"

// The drawing module's text and shapes against Qt's own drawing of the same things in this
// process: the faces as the colour bar, the frame labels and the legend ask for them, drawn and
// measured with the calls each made of Qt itself.
namespace tavrel {
namespace {

constexpr std::uint32_t kGrey = 0xFF808080u;

QFont QtBarFont(int pixels) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  return font;
}

// A frame label's face: a picture's painter's own font, at `pixels`.
QFont QtLabelFont(QImage& picture, int pixels) {
  const QPainter painter(&picture);
  QFont font = painter.font();
  font.setPixelSize(pixels);
  return font;
}

QImage::Format QtFormat(SurfaceFormat format) {
  return format == SurfaceFormat::kPixels ? QImage::Format_RGB32
         : format == SurfaceFormat::kRgb  ? QImage::Format_RGB888
                                          : QImage::Format_RGBA8888;
}

// A picture of grey pixels in `format`, painted by the module through `draw`.
template <typename Draw>
QImage Painted(int width, int height, SurfaceFormat format, bool antialias, const Draw& draw) {
  QImage image(width, height, QtFormat(format));
  image.fill(QColor(0x80, 0x80, 0x80));
  {
    Painter painter({image.bits(), width, height, image.bytesPerLine(), format}, antialias);
    draw(painter);
  }
  return image;
}

QImage Grey(int width, int height, SurfaceFormat format) {
  QImage image(width, height, QtFormat(format));
  image.fill(QColor(0x80, 0x80, 0x80));
  return image;
}

TEST(Painter, DrawsBarTextAsQtsRasterEngineDoes) {
  struct Case {
    const char* name;
    int pixels;
    double x, baseline;
    std::string text;
  };
  const Case cases[] = {
      {"digits", 12, 3, 14.0, "-1234.5"},
      {"a title between pixels", 20, 2.5, 25.25, "Elevation (m) \xC3\xA4\xC3\xB6"},
      {"another script", 31, 1, 33, "\xE9\xAB\x98\xE3\x81\x95 \xCE\xB1\xCE\xB2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Font font(FontFace::kBar, c.pixels);
    const QImage ours = Painted(160, 48, SurfaceFormat::kPixels, true, [&](Painter& painter) {
      painter.Text(font, c.x, c.baseline, c.text, Opaque(kBlack));
    });
    QImage qt = Grey(160, 48, SurfaceFormat::kPixels);
    {
      QPainter painter(&qt);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      painter.setFont(QtBarFont(c.pixels));
      painter.setPen(Qt::black);
      painter.drawText(QPointF(c.x, c.baseline), QString::fromStdString(c.text));
    }
    EXPECT_EQ(ours, qt);
    EXPECT_NE(ours, Grey(160, 48, SurfaceFormat::kPixels)) << "nothing was drawn";
  }
}

TEST(Painter, FillsOutlinedPolygonsMovedAndClippedAsQtDoes) {
  for (const int width : {1, 2, 3}) {
    SCOPED_TRACE(width);
    const double shape[] = {4.5, 20.25, 30.5, 20.25, 17.5, 3};
    const QImage ours = Painted(40, 30, SurfaceFormat::kPixels, true, [&](Painter& painter) {
      painter.Translate(2, 3);
      painter.Clip({0, 0, 30, 19});
      painter.Polygon(shape, 3, width, Opaque(kBlack), Opaque(RGB(200, 40, 10)));
    });
    QImage qt = Grey(40, 30, SurfaceFormat::kPixels);
    {
      QPainter painter(&qt);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      painter.translate(2, 3);
      painter.setClipRect(QRect(0, 0, 30, 19));
      painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
      painter.setBrush(QColor(200, 40, 10));
      painter.drawPolygon(QPolygonF()
                          << QPointF(4.5, 20.25) << QPointF(30.5, 20.25) << QPointF(17.5, 3));
    }
    EXPECT_EQ(ours, qt);
  }
}

TEST(Painter, DrawsLabelsOnPicturesOfBytesAsQtDoes) {
  for (const SurfaceFormat format : {SurfaceFormat::kRgb, SurfaceFormat::kRgba}) {
    for (const int pixels : {10, 17, 60}) {
      SCOPED_TRACE(pixels);
      const std::string text = "t10: Day 1 \xC3\xA9t\xC3\xA9";
      const Font font(FontFace::kLabel, pixels);
      const Box bounds = font.BoundingBox(text);
      const int pad = pixels / 3 + 1;
      const Box box{pad, pad, bounds.width, bounds.height};
      const QImage ours = Painted(500, 120, format, false, [&](Painter& painter) {
        painter.Fill({0, 0, box.width + 2 * pad, box.height + 2 * pad}, Opaque(kWhite));
        painter.TextInBox(font, box, text, Opaque(kBlack));
      });
      QImage qt = Grey(500, 120, format);
      {
        const QFont qt_font = QtLabelFont(qt, pixels);
        const QString string = QString::fromStdString(text);
        QRect rect = QFontMetrics(qt_font, &qt).boundingRect(string);
        EXPECT_EQ(rect.width(), bounds.width);
        EXPECT_EQ(rect.height(), bounds.height);
        rect.moveTopLeft(QPoint(pad, pad));
        QPainter painter(&qt);
        painter.setFont(qt_font);
        painter.fillRect(rect.adjusted(-pad, -pad, pad, pad), QColor(255, 255, 255, 255));
        painter.setPen(Qt::black);
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, string);
      }
      EXPECT_EQ(ours, qt);
    }
  }
}

TEST(Font, MeasuresAsQtsMetricsDo) {
  QImage picture(1, 1, QImage::Format_RGB888);
  const std::string texts[] = {"",
                               "0",
                               "Elevation (m)",
                               "\xE2\x80\xA6 12 more classes",
                               "\xF0\x9F\x98\x80 emoji",
                               std::string(300, 'W')};
  for (const int pixels : {12, 23, 98}) {
    SCOPED_TRACE(pixels);
    const QFontMetrics bar(QtBarFont(pixels));
    const QFontMetrics label(QtLabelFont(picture, pixels), &picture);
    const Font ours_bar(FontFace::kBar, pixels);
    const Font ours_label(FontFace::kLabel, pixels);
    for (const auto& [ours, qt] : {std::pair{&ours_bar, &bar}, std::pair{&ours_label, &label}}) {
      EXPECT_EQ(ours->ascent(), qt->ascent());
      EXPECT_EQ(ours->descent(), qt->descent());
      EXPECT_EQ(ours->height(), qt->height());
      EXPECT_EQ(ours->Has(U'\u2026'), qt->inFontUcs4(0x2026));
      for (const std::string& text : texts) {
        const QString string = QString::fromStdString(text);
        EXPECT_EQ(ours->Advance(text), qt->horizontalAdvance(string)) << text;
        const Box box = ours->BoundingBox(text);
        const QRect rect = qt->boundingRect(string);
        EXPECT_EQ((std::vector{box.left, box.top, box.width, box.height}),
                  (std::vector{rect.left(), rect.top(), rect.width(), rect.height()}))
            << text;
      }
    }
  }
}

TEST(Font, FitsTextWithAnEllipsisMeasuringOnlyAStartOfIt) {
  const Font font(FontFace::kBar, 12);
  const QFontMetrics qt(QtBarFont(12));
  // A text that fits is itself, bytes and all.
  EXPECT_EQ(font.Fitted("Elevation", 200), "Elevation");
  EXPECT_EQ(font.Fitted("", 200), "");
  // One that does not ends in an ellipsis as Qt's elision ends it.
  const std::string wide = "Elevation above the mean sea level, in metres";
  const std::string fitted = font.Fitted(wide, 80);
  EXPECT_EQ(fitted, qt.elidedText(QString::fromStdString(wide), Qt::ElideRight, 80).toStdString());
  EXPECT_LE(font.Advance(fitted), 80);
  EXPECT_TRUE(fitted.ends_with("\xE2\x80\xA6")) << fitted;
  // Only its first `most` characters count: a text longer than that is cut there first and
  // keeps an ellipsis, though the whole would fit (characters of no width); a character beyond
  // the basic plane is not split.
  const auto repeated = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  const std::string zero_width = "\xE2\x80\x8B";
  const std::string thin = "a" + repeated(zero_width, 250);
  EXPECT_LE(font.Advance(thin), 100);
  const std::string cut = "a" + repeated(zero_width, 99) + "\xE2\x80\xA6";
  EXPECT_EQ(font.Fitted(thin, 100),
            qt.elidedText(QString::fromStdString(cut), Qt::ElideRight, 100).toStdString());
  EXPECT_NE(font.Fitted(thin, 100), thin);
  const std::string astral = repeated(zero_width, 39) + "\xF0\x9F\x98\x80" + "iiii";
  EXPECT_EQ(font.Fitted(astral, 40),
            qt.elidedText(QString::fromStdString(repeated(zero_width, 39) + "\xE2\x80\xA6"),
                          Qt::ElideRight, 40)
                .toStdString());
}

TEST(Font, TheLegendsFaceTakesLatin1WhereTheBytesAreNotUtf8) {
  const Font legend(FontFace::kLegend, 11);
  QFont qt_font(QStringLiteral("Liberation Sans"));
  qt_font.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
  qt_font.setPixelSize(11);
  qt_font.setHintingPreference(QFont::PreferFullHinting);
  const QFontMetrics qt(qt_font);
  EXPECT_EQ(legend.Advance("H\xF6he"), qt.horizontalAdvance(QString::fromLatin1("H\xF6he")));
  EXPECT_EQ(legend.Advance("H\xC3\xB6he"), legend.Advance("H\xF6he"));
  // Other faces read the same bytes as UTF-8, a stray byte standing for a replacement character.
  const Font bar(FontFace::kBar, 11);
  EXPECT_EQ(bar.Advance("H\xF6he"),
            QFontMetrics(QtBarFont(11)).horizontalAdvance(QString::fromUtf8("H\xF6he")));
}

TEST(DrawModule, IsLoadedByTheFirstTextThatNeedsIt) {
  // The legend's own face needs no module: this process loads it with its first other text.
  Bitmap bitmap(60, 12);
  bitmap.canvas().TextOut(0, 0, "\xCE\xB1\xCE\xB2");
  EXPECT_TRUE(DrawModuleLoaded());
}

}  // namespace
}  // namespace tavrel
