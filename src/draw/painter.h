#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "draw/draw_module.h"
#include "platform/color.h"

namespace tavrel {

// Text and antialiased shapes as Qt draws them (its fonts and QPainter's raster engine), through
// the drawing module tavrel-draw.so (draw_module.cpp), loaded when first asked for: from beside
// the program (a build) or from ../lib/tavrel below it (an installation), never from a path the
// environment chooses. A process that draws nothing beyond the legend's own face never loads it,
// nor Qt. Where the process has no GUI application, the module makes one on the thread that
// loads it: a program loads it on its main thread (LoadDrawModule) before its threads draw.

// Loads the module now, if it is not loaded yet. Throws ConvertError ("colour bars, frame labels
// and text beyond the legend's own face need Qt's drawing module, which could not be loaded:
// <why>") when it cannot be loaded; so does every drawing below then. Any thread; the first call
// loads it.
void LoadDrawModule();
// Whether the module is loaded in this process.
bool DrawModuleLoaded();
// Lets go of what the module made for this process (its GUI application) when it goes: a
// program's main holds one while it runs, so that nothing of Qt outlives main. REQUIRES: no
// other thread draws once it goes.
class DrawModuleShutdownOnExit {
 public:
  DrawModuleShutdownOnExit() = default;
  ~DrawModuleShutdownOnExit();
  DrawModuleShutdownOnExit(const DrawModuleShutdownOnExit&) = delete;
  DrawModuleShutdownOnExit& operator=(const DrawModuleShutdownOnExit&) = delete;
};
// The module's file for a test program, which does not sit beside it. Before the first load.
void SetDrawModuleForTesting(const std::string& path);

// The faces text is drawn in.
enum class FontFace {
  kLegend = kDrawLegendFace,  // the classic legend's, 11 pixels, not smoothed
  kBar = kDrawBarFace,        // a colour bar's: Liberation Sans, smoothed
  kLabel = kDrawLabelFace,    // a film's frame labels: the application's font, smoothed
};

struct Box {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// A face at a size, with its metrics. Texts are UTF-8 (the legend's face also takes Latin-1
// where the bytes are not valid UTF-8). Move-only; any thread, one at a time.
class Font {
 public:
  // `pixels`: the face's height (the legend's face has its own). Throws ConvertError.
  Font(FontFace face, int pixels);
  ~Font();
  Font(Font&& other) noexcept;
  Font& operator=(Font&& other) noexcept;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int ascent() const { return metrics_.ascent; }
  int descent() const { return metrics_.descent; }
  int height() const { return metrics_.height; }
  // How far the pen moves across `text`.
  int Advance(std::string_view text) const;
  // Whether the face itself has the character `code` (no other face standing in).
  bool Has(char32_t code) const;
  // `text` as it fits in `most` pixels: itself, or as much of its start as fits with an ellipsis
  // after it ("…", or "..." where the face has none). Only a start of `most` characters is
  // measured (no character is narrower than a pixel), so a text of any length takes the same time.
  std::string Fitted(std::string_view text, int most) const;
  // `text` in lines of at most `most` pixels, broken at blanks, at most `most_lines` of them: a
  // word wider than a line, or the text past the last line, Fitted with its ellipsis. A text
  // that fits is its one line; an empty one, none.
  std::vector<std::string> Wrapped(std::string_view text, int most, int most_lines) const;
  // The box `text`'s pixels lie in, drawn with its pen at (0, baseline 0).
  Box BoundingBox(std::string_view text) const;

  const DrawFont* handle() const { return font_; }

 private:
  DrawFont* font_ = nullptr;
  DrawFontMetrics metrics_{};
};

// Pixels to paint on, the caller's: `Pixel`s (draw/bitmap.h) or bytes red, green, blue (and
// alpha), `stride` bytes from row to row.
enum class SurfaceFormat { kPixels = kDrawPixels, kRgb = kDrawRgb, kRgba = kDrawRgba };
struct Surface {
  void* bits = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  SurfaceFormat format = SurfaceFormat::kPixels;
};

// Draws on a surface with Qt's raster engine, every pixel on the surface once it goes. Shapes
// and text are smoothed with `antialias`; everything is clipped to the surface (and to Clip).
// Colours with their alpha (opaque ones: 0xFF in the top byte). One thread at a time.
class Painter {
 public:
  // Throws ConvertError when the module cannot be loaded or the surface painted.
  Painter(const Surface& surface, bool antialias);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  void Clip(const Box& box);
  // Moves what is drawn next by (dx, dy).
  void Translate(double dx, double dy);
  void Fill(const Box& box, std::uint32_t argb);
  // `text` with its pen at (x, baseline).
  void Text(const Font& font, double x, double baseline, std::string_view text, std::uint32_t argb);
  // `text` from the upper left corner of `box`, clipped to it.
  void TextInBox(const Font& font, const Box& box, std::string_view text, std::uint32_t argb);
  // The polygon of `points` corners (x, y pairs) filled with `fill` and outlined `width` pixels
  // wide in `pen`, flat caps and mitred joins.
  void Polygon(const double* xy, int points, double width, std::uint32_t pen, std::uint32_t fill);

 private:
  DrawPainter* painter_;
};

// A colour value as an opaque colour for Painter.
constexpr std::uint32_t Opaque(ColorValue c) {
  return 0xFF000000u | std::uint32_t(GetRValue(c)) << 16 | std::uint32_t(GetGValue(c)) << 8 |
         GetBValue(c);
}

}  // namespace tavrel
