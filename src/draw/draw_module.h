#pragma once

#include <cstddef>
#include <cstdint>

// The entry points of the drawing module (tavrel-draw.so), which holds Qt's side of the text and
// antialiased shapes a picture shows beyond the legend's own face (colour bars, frame labels,
// titles in other scripts), and is loaded at run time by draw/painter.cpp. Plain C calls over
// plain data; nothing is thrown across. Any thread may call them at once, each painter on one
// thread at a time.
namespace tavrel {

inline constexpr int kDrawModuleVersion = 1;

// The faces the module draws in, each as Qt resolves it for the pictures' resolution.
inline constexpr int kDrawLegendFace = 1;  // Liberation Sans, 11 pixels, fully hinted, not smoothed
inline constexpr int kDrawBarFace = 2;     // Liberation Sans (sans-serif), smoothed
inline constexpr int kDrawLabelFace = 3;   // the application's own font, smoothed

// How a surface's pixels are laid out: the platform's Pixel (a 32-bit word, 0xFFRRGGBB), or
// bytes red, green, blue (and alpha).
inline constexpr int kDrawPixels = 1;
inline constexpr int kDrawRgb = 2;
inline constexpr int kDrawRgba = 3;

struct DrawSurface {
  std::uint8_t* bits;  // row 0's first byte; the caller's
  int width;
  int height;
  std::ptrdiff_t stride;  // bytes from one row to the next
  int format;             // kDrawPixels, kDrawRgb or kDrawRgba
};

struct DrawBox {
  int left;
  int top;
  int width;
  int height;
};

struct DrawFontMetrics {
  int ascent;
  int descent;
  int height;
};

struct DrawFont;     // a face at a size; the module's
struct DrawPainter;  // drawing on a surface; the module's

// Receives text the module gives back (UTF-8).
using DrawTextOut = void (*)(void* context, const char* text, std::size_t size);

// Texts are UTF-8 (the legend's face also takes Latin-1 where the bytes are not valid UTF-8).
// Colours are 0xAARRGGBB.
struct DrawModuleApi {
  int version;
  // A face at `pixels` high (the legend's face is always its own size); null when it cannot be
  // made.
  DrawFont* (*open_font)(int face, int pixels);
  void (*close_font)(DrawFont* font);
  void (*metrics)(const DrawFont* font, DrawFontMetrics* out);
  // The advance of `text`, as the pen moves across it.
  int (*advance)(const DrawFont* font, const char* text, std::size_t size);
  // Whether the face itself has the character `code`.
  int (*has_character)(const DrawFont* font, std::uint32_t code);
  // `text` as it fits in `most` pixels: itself, or its start with an ellipsis ("…", or "..."
  // where the face has none), measured from its first `most` characters only.
  void (*fit)(const DrawFont* font, const char* text, std::size_t size, int most, DrawTextOut out,
              void* context);
  // The box the pixels of `text` drawn at (0, baseline 0) lie in.
  DrawBox (*bounding_box)(const DrawFont* font, const char* text, std::size_t size);

  // Drawing on `surface`, which must outlive the painter; `antialias`: shapes and text smoothed.
  // Null when the surface cannot be painted.
  DrawPainter* (*begin)(const DrawSurface* surface, int antialias);
  void (*clip)(DrawPainter* painter, DrawBox box);
  void (*translate)(DrawPainter* painter, double dx, double dy);
  void (*fill)(DrawPainter* painter, DrawBox box, std::uint32_t color);
  // `text` with its pen at (x, baseline).
  void (*text)(DrawPainter* painter, const DrawFont* font, double x, double baseline,
               const char* text, std::size_t size, std::uint32_t color);
  // `text` from the upper left corner of `box`, clipped to it.
  void (*text_in_box)(DrawPainter* painter, const DrawFont* font, DrawBox box, const char* text,
                      std::size_t size, std::uint32_t color);
  // The polygon of `points` corners (x, y pairs in `xy`) filled with `fill`, outlined `width`
  // pixels wide in `pen` with flat caps and mitred joins.
  void (*polygon)(DrawPainter* painter, const double* xy, int points, double width,
                  std::uint32_t pen, std::uint32_t fill);
  // Ends the drawing: every pixel is on the surface.
  void (*end)(DrawPainter* painter);
};

}  // namespace tavrel

extern "C" {
// Starts the module for a caller built with `version`: where the process has no GUI application
// yet, one on the offscreen platform, made on the calling thread (with Qt's own notices kept
// quiet), whose fonts start loading at once on a thread of their own. The entry points, or
// null with why written into `problem` (`size` bytes).
using TavrelDrawStart = const tavrel::DrawModuleApi* (*)(int version, char* problem, int size);
// Lets go of what the start made, once no thread draws any more; on the thread that started it
// (elsewhere the application is left to the process's end).
using TavrelDrawEnd = void (*)();
}
