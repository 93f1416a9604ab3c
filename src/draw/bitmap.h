#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/color.h"

namespace tavrel {

// A bitmap pixel as stored in memory (alpha, red, green, blue from the top byte down), and the
// conversions from and to colour values. Drawing keeps pixels opaque; a painted cell carries
// its colour's alpha, which only an image written with an alpha channel uses.
using Pixel = std::uint32_t;
constexpr Pixel PixelFromColor(ColorValue c) {
  return std::uint32_t(GetAValue(c)) << 24 | std::uint32_t(GetRValue(c)) << 16 |
         std::uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}
constexpr ColorValue ColorFromPixel(Pixel p) {
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// A row of `width` pixels as PNG encoders take it: red, green, blue and, with `alpha`, the
// pixel's alpha, into `out`.
inline void PixelRowToBytes(const Pixel* row, int width, bool alpha, std::uint8_t* out) {
  const int channels = alpha ? 4 : 3;
  for (int x = 0; x < width; ++x, out += channels) {
    const Pixel p = row[x];
    out[0] = static_cast<std::uint8_t>(p >> 16);
    out[1] = static_cast<std::uint8_t>(p >> 8);
    out[2] = static_cast<std::uint8_t>(p);
    if (alpha) out[3] = static_cast<std::uint8_t>(p >> 24);
  }
}

class Bitmap;
struct PixelMemory;

// Draws into a bitmap with the platform's rules. Pen: 1 pixel, black at first; brush: white;
// text: window-text colour (black) on an opaque white cell 11 pixels high, in a sans-serif
// face of that pixel height. Everything is clipped to the bitmap.
// Text of printable ASCII is drawn with the legend's face (`LegendFace`); other text, and any
// text when that face's file cannot be read, in the same face by Qt's fonts, through the drawing
// module (draw/painter.h), which it loads. Shapes never need it. One thread at a time.
class Canvas {
 public:
  explicit Canvas(Bitmap& bitmap);
  ~Canvas() = default;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void SetPenColor(ColorValue c) { pen_ = c; }
  // Row `top` of the picture being drawn is row 0 of this bitmap: for drawing a part of a picture
  // too large to hold whole. Coordinates are the picture's.
  void SetTopRow(int top) { top_ = top; }
  // Draws everything `scale` times as large, coordinate (x, y) at the picture's pixel
  // (x * scale, origin_row + y * scale): lines and outlines `scale` pixels thick, text in a cell
  // `scale` times as high, drawn smoothed through the drawing module in the legend's family.
  // At scale 1 (the default) everything is drawn as the platform does, `origin_row` further
  // down.
  void SetPlacement(int scale, int origin_row) {
    scale_ = scale;
    origin_ = origin_row;
  }

  // Outline in the pen colour on columns x1 and x2 - 1 and rows y1 and y2 - 1; the inside
  // filled with the brush colour.
  void Rectangle(int x1, int y1, int x2, int y2);
  // Every pixel from (xa, ya) up to, not including, (xb, yb), in the pen colour.
  void Line(int xa, int ya, int xb, int yb);
  // `text` (UTF-8, or Latin-1 when it is not valid UTF-8) with the top left corner of its cell
  // at (x, y). Throws ConvertError when the text needs the drawing module and it cannot be
  // loaded; so does TextWidth.
  void TextOut(int x, int y, std::string_view text);
  // The width in pixels of the cell TextOut fills for `text`: nothing it draws lies beyond (at
  // scale 1).
  int TextWidth(std::string_view text);

  static constexpr int kTextCellHeight = 11;

 private:
  void Plot(int x, int y, ColorValue c);
  // Text the legend's own face does not draw, through the drawing module. `y` is the bitmap's
  // row.
  void ModuleTextOut(int x, int y, std::string_view text);
  // The three at a scale above 1, in the bitmap's pixels.
  void FillBlock(int left, int top, int width, int height, ColorValue c);
  void ScaledTextOut(int x, int y, std::string_view text);

  Bitmap& bitmap_;
  int top_ = 0;
  int scale_ = 1;
  int origin_ = 0;
  ColorValue pen_ = kBlack;
  ColorValue brush_ = kWhite;
  ColorValue text_color_ = kBlack;
};

// The platform's bitmap handle: what the pixel fetch reads from.
using BitmapHandle = const Bitmap*;

// An image of 32-bit pixels, white when created. Throws OutOfMemoryError when the pixels
// cannot be allocated. Move-less; one thread at a time.
class Bitmap {
 public:
  Bitmap(int width, int height);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  // Row y's pixels, left to right, for painting a row at a time. REQUIRES: 0 <= y < height().
  Pixel* ScanLine(int y) { return pixels_ + static_cast<std::size_t>(y) * std::size_t(width_); }
  const Pixel* ScanLine(int y) const {
    return pixels_ + static_cast<std::size_t>(y) * std::size_t(width_);
  }
  ColorValue PixelAt(int x, int y) const { return ColorFromPixel(ScanLine(y)[x]); }

  Canvas& canvas() { return canvas_; }

  // The handle for the pixel fetch.
  BitmapHandle Handle() const { return this; }

 private:
  struct MemoryReleaser {
    void operator()(PixelMemory* memory) const;
  };
  std::unique_ptr<PixelMemory, MemoryReleaser> memory_;
  int width_;
  int height_;
  Pixel* pixels_;  // rows top down, width_ pixels each, in memory_
  Canvas canvas_;
};

// The platform's bitmap information header, as the pixel fetch reads and fills it.
#pragma pack(push, 1)
struct BitmapInfoHeader {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40);

// Copies `lines` rows of `bitmap`, from scan line `first` counted from the bottom, into `bits`
// as 24-bit pixels (blue, green, red), bottom row first, each row on a 4-byte stride.
// `info` gives the layout (biWidth must match the bitmap's, biHeight > 0, biBitCount 24).
// Returns the number of rows copied, 0 on failure.
int GetDIBits(BitmapHandle bitmap, int first, int lines, void* bits, const BitmapInfoHeader* info);

}  // namespace tavrel
