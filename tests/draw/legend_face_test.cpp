#include "draw/legend_face.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <random>
#include <string>
#include <vector>

#include "draw/bitmap.h"

namespace tavrel {
namespace {

constexpr Pixel kGrey = 0xFF808080u;

// Qt's face for a legend text: Liberation Sans of 11 pixels, hinted fully, not smoothed.
QFont QtLegendFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
  font.setPixelSize(11);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// Qt's own drawing of a legend text: an opaque white cell the text's advance wide and 11 rows
// high, the text in black on it.
QImage QtText(int width, int height, int x, int y, const std::string& text) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kGrey);
  const QFont font = QtLegendFont();
  QPainter painter(&image);
  painter.setFont(font);
  const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QFontMetrics metrics(font);
  const QRect cell(x, y, metrics.horizontalAdvance(string), 11);
  painter.setClipRect(cell);
  painter.fillRect(cell, Qt::white);
  painter.setPen(Qt::black);
  painter.drawText(QPoint(x, y + metrics.ascent()), string);
  return image;
}

// The same text drawn by a canvas whose picture starts at row `top`.
std::vector<Pixel> CanvasText(int width, int height, int x, int y, const std::string& text,
                              int top = 0) {
  Bitmap bitmap(width, height);
  for (int row = 0; row < height; ++row) std::fill_n(bitmap.ScanLine(row), width, kGrey);
  bitmap.canvas().SetTopRow(top);
  bitmap.canvas().TextOut(x, y + top, text);
  std::vector<Pixel> pixels;
  for (int row = 0; row < height; ++row) {
    pixels.insert(pixels.end(), bitmap.ScanLine(row), bitmap.ScanLine(row) + width);
  }
  return pixels;
}

std::vector<Pixel> Pixels(const QImage& image) {
  std::vector<Pixel> pixels;
  for (int row = 0; row < image.height(); ++row) {
    const auto* line = reinterpret_cast<const Pixel*>(image.constScanLine(row));
    pixels.insert(pixels.end(), line, line + image.width());
  }
  return pixels;
}

int QtWidth(const std::string& text) {
  return QFontMetrics(QtLegendFont()).horizontalAdvance(QString::fromStdString(text));
}

std::vector<std::string> AsciiTexts() {
  std::vector<std::string> texts = {
      "Local min:", "Local max:", "-1234.5678",
      "0.001",      "",           "AVATAR 'quoted' {x} ~tilde~ Typo, Wave. Ly"};
  // Every pair, where kerning shows (AV, Te, LT, "11", r.), then random runs.
  for (char a = LegendFace::kFirst; a <= LegendFace::kLast; ++a) {
    for (char b = LegendFace::kFirst; b <= LegendFace::kLast; ++b) texts.push_back({a, b});
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> letter(LegendFace::kFirst, LegendFace::kLast);
  for (int i = 0; i < 300; ++i) {
    std::string text(static_cast<std::size_t>(1 + i % 25), ' ');
    for (char& c : text) c = static_cast<char>(letter(random));
    texts.push_back(text);
  }
  return texts;
}

TEST(LegendFace, DrawsAndMeasuresPrintableAsciiPixelForPixelAsQtDoes) {
  ASSERT_NE(LegendFace::Installed(), nullptr)
      << "the legend's face file is missing, or not fonts-liberation 1.07.4's";
  for (const std::string& text : AsciiTexts()) {
    ASSERT_TRUE(LegendFace::Draws(text));
    EXPECT_EQ(LegendFace::Installed()->Width(text), QtWidth(text)) << '"' << text << '"';
    EXPECT_EQ(CanvasText(200, 16, 3, 2, text), Pixels(QtText(200, 16, 3, 2, text)))
        << '"' << text << '"';
  }
}

TEST(LegendFace, ClipsTheCellToTheBitmapAsQtDoes) {
  struct Case {
    int x, y, top;
  };
  // Left of, above, below and right of the bitmap, and a picture drawn from a lower row.
  const Case cases[] = {{-7, 1, 0}, {2, -6, 0}, {3, 9, 0}, {30, 3, 0}, {-2, -3, 40}, {5, 4, 700}};
  for (const Case& c : cases) {
    for (const std::string text : {"Local max:", "jg|Q_(", "1998"}) {
      EXPECT_EQ(CanvasText(48, 14, c.x, c.y, text, c.top), Pixels(QtText(48, 14, c.x, c.y, text)))
          << '"' << text << "\" at " << c.x << ", " << c.y << " from row " << c.top;
    }
  }
}

TEST(LegendFace, LeavesTextBeyondPrintableAsciiToQtsFonts) {
  for (const std::string text : {"H\xC3\xB6he (m)", "tab\there", "\xCE\xB1\xCE\xB2"}) {
    EXPECT_FALSE(LegendFace::Draws(text));
    EXPECT_EQ(CanvasText(120, 16, 3, 2, text), Pixels(QtText(120, 16, 3, 2, text))) << text;
    Bitmap probe(1, 1);
    EXPECT_EQ(probe.canvas().TextWidth(text), QtWidth(text)) << text;
  }
}

}  // namespace
}  // namespace tavrel
