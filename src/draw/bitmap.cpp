/*
 * Holds a 32-bit pixel image in memory, draws rectangles, lines and text into it and copies its
 * rows out as bottom-up 24-bit data. Drawing calls take picture coordinates; the canvas turns them
 * into bitmap rows with its scale, origin and top row, so these must be set before drawing, and
 * then clips to the bitmap. Text goes either to the legend's own face or, through Painter, to the
 * drawing module. Pixel memory passes from a destroyed bitmap to the next one through a spare kept
 * per thread.
 */
#include "draw/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "draw/legend_face.h"
#include "draw/painter.h"
#include "platform/errors.h"
#include "platform/large_buffer.h"

namespace tavrel {

// A bitmap's pixels, in memory of our own (huge pages for a large image).
struct PixelMemory {
  // `data` is where the pixels start; `base` is the pointer that must go to free.
  LargeMemory memory;
  // Capacity, not image size: reused memory may be up to about twice what its bitmap needs.
  std::size_t bytes = 0;
};

namespace {

// The pixel memory of the last bitmap let go on this thread, for the next one: a run's images
// are mostly of one size, and memory used again costs no page faults.
struct SparePixels {
  PixelMemory spare;
  ~SparePixels() { std::free(spare.memory.base); }
};
// One spare per thread needs no lock; a bitmap destroyed on another thread leaves its memory with
// that thread.
thread_local SparePixels t_spare_pixels;

// The caller owns the result, which must go back through MemoryReleaser. The contents are not
// cleared.
PixelMemory* TakePixelMemory(int width, int height) {
  const std::size_t row_bytes = static_cast<std::size_t>(std::max(width, 0)) * sizeof(Pixel);
  const std::size_t bytes = row_bytes * static_cast<std::size_t>(std::max(height, 0));
  // The zero tests come first because they keep row_bytes from being a zero divisor. Dividing back
  // catches a product that wrapped.
  if (width <= 0 || height <= 0 || bytes / row_bytes != static_cast<std::size_t>(height) ||
      row_bytes > static_cast<std::size_t>(INT32_MAX)) {
    throw OutOfMemoryError();
  }
  auto pixels = std::make_unique<PixelMemory>();
  PixelMemory& spare = t_spare_pixels.spare;
  // A spare of 10 MB serves requests from 5 to 10 MB; a smaller request gets its own memory rather
  // than tying up the large block. The swap leaves the spare empty, so two live bitmaps never
  // share pixels.
  if (spare.bytes >= bytes && spare.bytes / 2 <= bytes) {
    std::swap(*pixels, spare);
  } else {
    pixels->memory = AllocateLarge(bytes);
    pixels->bytes = bytes;
    if (!pixels->memory.data) throw OutOfMemoryError();
  }
  return pixels.release();
}

}  // namespace

void Bitmap::MemoryReleaser::operator()(PixelMemory* pixels) const {
  PixelMemory& spare = t_spare_pixels.spare;
  // Keeps the larger block as the spare and frees the other: letting go 8 MB over a spare of 4 MB
  // frees the 4 MB.
  if (pixels->bytes > spare.bytes) std::swap(*pixels, spare);
  std::free(pixels->memory.base);
  delete pixels;
}

Canvas::Canvas(Bitmap& bitmap) : bitmap_(bitmap) {}

void Canvas::Plot(int x, int y, ColorValue c) {
  if (x < 0 || y < 0 || x >= bitmap_.width() || y >= bitmap_.height()) return;
  bitmap_.ScanLine(y)[x] = PixelFromColor(c);
}

void Canvas::FillBlock(int left, int top, int width, int height, ColorValue c) {
  const int x0 = std::max(left, 0);
  const int x1 = std::min(left + width, bitmap_.width());
  const Pixel pixel = PixelFromColor(c);
  for (int y = std::max(top, 0); y < std::min(top + height, bitmap_.height()); ++y) {
    // A block wholly left or right of the bitmap gives x0 >= x1, which std::fill must not be
    // handed.
    if (x0 < x1) std::fill(bitmap_.ScanLine(y) + x0, bitmap_.ScanLine(y) + x1, pixel);
  }
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (scale_ > 1) {
    if (x2 <= x1 || y2 <= y1) return;
    const int s = scale_;
    // With scale 3, origin 20 and top row 30, y1 = 5 lands on bitmap row 20 + 15 - 30 = 5.
    const int left = x1 * s, top = origin_ + y1 * s - top_;
    const int width = (x2 - x1) * s, height = (y2 - y1) * s;
    FillBlock(left, top, width, height, pen_);
    // The outline is painted as a full block and the inside laid over it; at two units or less
    // across there is no inside.
    if (width > 2 * s && height > 2 * s) {
      FillBlock(left + s, top + s, width - 2 * s, height - 2 * s, brush_);
    }
    return;
  }
  y1 -= top_ - origin_;
  y2 -= top_ - origin_;
  if (x2 <= x1 || y2 <= y1) return;
  // Only the part inside the image is touched, so huge rectangles cost nothing extra.
  const int left = std::max(x1, 0);
  const int right = std::min(x2, bitmap_.width());
  const int top = std::max(y1, 0);
  const int bottom = std::min(y2, bitmap_.height());
  if (left >= right || top >= bottom) return;
  const Pixel fill = PixelFromColor(brush_);
  const Pixel outline = PixelFromColor(pen_);
  for (int y = top; y < bottom; ++y) {
    Pixel* row = bitmap_.ScanLine(y);
    // Compared with the unclipped y1 and y2, so a rectangle cut by the bitmap's edge gains no
    // false outline at the cut.
    const bool edge_row = (y == y1 || y == y2 - 1);
    for (int x = left; x < right; ++x) {
      row[x] = (edge_row || x == x1 || x == x2 - 1) ? outline : fill;
    }
  }
}

void Canvas::Line(int xa, int ya, int xb, int yb) {
  // At scale 1 the shift is made once here; scaled, the walk stays in picture units and each block
  // is shifted as it is filled.
  if (scale_ == 1) {
    ya -= top_ - origin_;
    yb -= top_ - origin_;
  }
  // Bresenham's walk; the end point itself is not drawn. Scaled, each point is a block.
  const int dx = std::abs(xb - xa);
  const int dy = -std::abs(yb - ya);
  const int sx = xa < xb ? 1 : -1;
  const int sy = ya < yb ? 1 : -1;
  // dy is negative, so err weighs both axes. From (0,0) to (4,2) it starts at 2 and the walk draws
  // (0,0), (1,1), (2,1), (3,2). Equal end points draw nothing.
  int err = dx + dy;
  int x = xa;
  int y = ya;
  while (x != xb || y != yb) {
    if (scale_ > 1) {
      FillBlock(x * scale_, origin_ + y * scale_ - top_, scale_, scale_, pen_);
    } else {
      Plot(x, y, pen_);
    }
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

int Canvas::TextWidth(std::string_view text) {
  // The same choice of face as TextOut makes at scale 1, so width and painted cell agree; scale_
  // plays no part.
  if (const LegendFace* face = LegendFace::Installed(); face && LegendFace::Draws(text)) {
    return face->Width(text);
  }
  return Font(FontFace::kLegend, kTextCellHeight).Advance(text);
}

// Expects y already shifted to a bitmap row, as TextOut does.
void Canvas::ModuleTextOut(int x, int y, std::string_view text) {
  const Font font(FontFace::kLegend, kTextCellHeight);
  // Qt paints straight into the bitmap's pixels, opaque, the cell clipped to the bitmap.
  Painter painter({bitmap_.ScanLine(0), bitmap_.width(), bitmap_.height(),
                   static_cast<std::ptrdiff_t>(bitmap_.width()) * std::ptrdiff_t(sizeof(Pixel)),
                   SurfaceFormat::kPixels},
                  /*antialias=*/false);
  const Box cell{x, y, font.Advance(text), kTextCellHeight};
  painter.Clip(cell);
  painter.Fill(cell, Opaque(brush_));
  painter.Text(font, x, y + font.ascent(), text, Opaque(text_color_));
}

void Canvas::ScaledTextOut(int x, int y, std::string_view text) {
  const int cell_height = kTextCellHeight * scale_;
  const Font font(FontFace::kBar, cell_height);
  Painter painter({bitmap_.ScanLine(0), bitmap_.width(), bitmap_.height(),
                   static_cast<std::ptrdiff_t>(bitmap_.width()) * std::ptrdiff_t(sizeof(Pixel)),
                   SurfaceFormat::kPixels},
                  /*antialias=*/true);
  // One picture pixel, `scale_` wide, is added to the right of the advance.
  const Box cell{x, y, font.Advance(text) + scale_, cell_height};
  painter.Clip(cell);
  painter.Fill(cell, Opaque(brush_));
  // The face's ascent and descent centred in the cell, as the legend's face sits in its own.
  const int baseline = y + (cell_height + font.ascent() - font.descent()) / 2;
  painter.Text(font, x, baseline, text, Opaque(text_color_));
}

void Canvas::TextOut(int x, int y, std::string_view text) {
  if (scale_ > 1) {
    ScaledTextOut(x * scale_, origin_ + y * scale_ - top_, text);
    return;
  }
  y -= top_ - origin_;
  const LegendFace* face = LegendFace::Installed();
  if (!face || !LegendFace::Draws(text)) {
    ModuleTextOut(x, y, text);
    return;
  }
  // The cell and the glyphs within it, clipped to the image, opaque as Qt paints them.
  const int left = std::max(x, 0);
  const int right = std::min(x + face->Width(text), bitmap_.width());
  const int top = std::max(y, 0);
  const int bottom = std::min(y + kTextCellHeight, bitmap_.height());
  if (left >= right || top >= bottom) return;
  // Alpha is forced to opaque, whatever alpha the brush colour carries.
  const Pixel cell = PixelFromColor(brush_) | 0xFF000000u;
  for (int row = top; row < bottom; ++row) {
    Pixel* pixels = bitmap_.ScanLine(row);
    std::fill(pixels + left, pixels + right, cell);
  }
  const Pixel ink = PixelFromColor(text_color_) | 0xFF000000u;
  // Drawn from the unclipped x and y, so text partly outside keeps its position; the test in the
  // callback stops writes beyond the cell or the bitmap.
  face->Draw(text, x, y + face->ascent(), [&](int px, int py) {
    if (px >= left && px < right && py >= top && py < bottom) {
      bitmap_.ScanLine(py)[px] = ink;
    }
  });
}

// Members initialise in declaration order: memory_ must precede pixels_, which points into it. The
// white fill is needed because reused memory still holds an earlier image.
Bitmap::Bitmap(int width, int height)
    : memory_(TakePixelMemory(width, height)),
      width_(width),
      height_(height),
      pixels_(static_cast<Pixel*>(memory_->memory.data)),
      canvas_(*this) {
  std::fill_n(pixels_, static_cast<std::size_t>(width) * std::size_t(height),
              PixelFromColor(kWhite));
}

Bitmap::~Bitmap() = default;

int GetDIBits(BitmapHandle bitmap, int first, int lines, void* bits, const BitmapInfoHeader* info) {
  // biHeight need only be positive; it is not compared with the bitmap's height.
  if (!bitmap || !bits || !info || info->biBitCount != 24 || info->biHeight <= 0 ||
      info->biWidth != bitmap->width() || first < 0 || lines < 0) {
    return 0;
  }
  const int width = bitmap->width();
  const int height = bitmap->height();
  // Rounds a row up to 4 bytes: width 5 takes 15 bytes and a stride of 16. The padding bytes are
  // left unwritten.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  auto* out = static_cast<std::uint8_t*>(bits);
  int copied = 0;
  for (int line = first; line < first + lines && line < height; ++line, ++copied) {
    const Pixel* src = bitmap->ScanLine(height - 1 - line);
    // Offsets count from `first`, so each call fills `bits` from its start.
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
