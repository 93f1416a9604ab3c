#pragma once

#include <cstdint>
#include <string_view>

namespace tavrel {

// The legend's face, Liberation Sans at 11 pixels, fully hinted and without smoothing, read once
// from its installed file with FreeType (that file, whatever the font configuration would
// choose or set for the name, so the window and tavrel-batch draw alike everywhere): the glyphs of
// printable ASCII as 1-bit masks, their advances and kerning. Laid out and drawn as Qt lays out and
// draws them, pixel for pixel, but without a GUI application or the font configuration, which cost
// a short run most of its time. Immutable once made; any thread.
class LegendFace {
 public:
  // The face, made on first call; nullptr when its file cannot be read or is not the version
  // this drawing was checked against (text then goes through Qt's fonts).
  static const LegendFace* Installed();

  // Whether the face draws `text`: printable ASCII only, so that no other face, shaping or
  // encoding is involved.
  static bool Draws(std::string_view text);

  // Rows from the top of a text cell to its baseline.
  int ascent() const { return ascent_; }

  // The advance of `text`, kerning included. REQUIRES: Draws(text).
  int Width(std::string_view text) const;

  // Calls `ink(x, y)` for every pixel of `text` set with its pen at (x, baseline), glyph by
  // glyph, in the order Qt draws them. REQUIRES: Draws(text).
  template <class Ink>
  void Draw(std::string_view text, int x, int baseline, Ink&& ink) const;

  struct Glyph {
    std::int16_t left = 0;  // columns from the pen to the mask's left edge
    std::int16_t top = 0;   // rows from the mask's top row up to the baseline
    std::uint8_t width = 0;
    std::uint8_t rows = 0;
    std::int16_t advance = 0;
    std::uint32_t mask[32] = {};  // row r's bits, leftmost pixel in the top bit
  };

  static constexpr char kFirst = ' ';
  static constexpr char kLast = '~';
  static constexpr int kCount = kLast - kFirst + 1;

 private:
  LegendFace() = default;
  friend struct LegendFaceLoader;

  const Glyph& At(char c) const { return glyphs_[c - kFirst]; }
  int Kerning(char left, char right) const { return kerning_[left - kFirst][right - kFirst]; }

  int ascent_ = 0;
  Glyph glyphs_[kCount];
  std::int8_t kerning_[kCount][kCount] = {};
};

template <class Ink>
void LegendFace::Draw(std::string_view text, int x, int baseline, Ink&& ink) const {
  char previous = 0;
  for (const char c : text) {
    if (previous) x += Kerning(previous, c);
    const Glyph& glyph = At(c);
    for (int r = 0; r < glyph.rows; ++r) {
      const std::uint32_t bits = glyph.mask[r];
      for (int col = 0; col < glyph.width; ++col) {
        if (bits & (0x80000000u >> col)) ink(x + glyph.left + col, baseline - glyph.top + r);
      }
    }
    x += glyph.advance;
    previous = c;
  }
}

}  // namespace tavrel
