#include "draw/legend_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <memory>

namespace tavrel {

namespace {

struct LibraryCloser {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryCloser>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

constexpr int kPixels = 11;

// The flags Qt's FreeType engine loads a glyph with for a face hinted fully and drawn without
// smoothing: hinted for 1-bit rendering, advances per glyph rather than the face's widest.
constexpr FT_Int32 kLoadFlags =
    FT_LOAD_DEFAULT | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH | FT_LOAD_TARGET_MONO;

// The face file whose drawing here was held against Qt's, pixel for pixel: Liberation Sans
// 1.07.4 (Debian 12's fonts-liberation), known by its header's revision and checksum. Another
// version kerns and hints otherwise (2.x, for one, kerns "11" in its old table but not in the
// one Qt reads), so any other file is left to Qt's fonts.
constexpr std::uint32_t kCheckedRevision = 0x000111EB;
constexpr std::uint32_t kCheckedChecksum = 0x9199C761;

bool IsCheckedFace(FT_Face face) {
  const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
  return head && static_cast<std::uint32_t>(head->Font_Revision) == kCheckedRevision &&
         static_cast<std::uint32_t>(head->CheckSum_Adjust) == kCheckedChecksum;
}

// Rounds 26.6 fixed point to whole pixels, halves up, as Qt's QFixed::round does.
int RoundPixels(FT_Pos value) { return static_cast<int>((value + 32) >> 6); }

}  // namespace

struct LegendFaceLoader {
  static std::unique_ptr<LegendFace> Load(const char* file);
};

std::unique_ptr<LegendFace> LegendFaceLoader::Load(const char* file) {
  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) return nullptr;
  const LibraryPtr library(raw_library);
  FT_Face raw_face = nullptr;
  if (FT_New_Face(library.get(), file, 0, &raw_face) != 0) return nullptr;
  const FacePtr face(raw_face);
  if (!IsCheckedFace(face.get()) || !FT_IS_SCALABLE(face.get()) ||
      FT_Set_Char_Size(face.get(), kPixels * 64, kPixels * 64, 0, 0) != 0) {
    return nullptr;
  }
  std::unique_ptr<LegendFace> made(new LegendFace);
  made->ascent_ = RoundPixels(face->size->metrics.ascender);
  FT_UInt indices[LegendFace::kCount];
  for (int i = 0; i < LegendFace::kCount; ++i) {
    indices[i] = FT_Get_Char_Index(face.get(), static_cast<FT_ULong>(LegendFace::kFirst + i));
    if (FT_Load_Glyph(face.get(), indices[i], kLoadFlags) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) {
      return nullptr;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    LegendFace::Glyph& glyph = made->glyphs_[i];
    constexpr unsigned kMaskSide = 32;
    if (bitmap.width > kMaskSide || bitmap.rows > kMaskSide ||
        (bitmap.rows > 0 && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)) {
      return nullptr;
    }
    glyph.left = static_cast<std::int16_t>(slot->bitmap_left);
    glyph.top = static_cast<std::int16_t>(slot->bitmap_top);
    glyph.width = static_cast<std::uint8_t>(bitmap.width);
    glyph.rows = static_cast<std::uint8_t>(bitmap.rows);
    glyph.advance = static_cast<std::int16_t>(RoundPixels(slot->metrics.horiAdvance));
    for (unsigned r = 0; r < bitmap.rows; ++r) {
      const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
      std::uint32_t bits = 0;
      for (unsigned byte = 0; byte * 8 < bitmap.width; ++byte) {
        bits |= std::uint32_t{row[byte]} << (24 - 8 * byte);
      }
      glyph.mask[r] = bits;
    }
  }
  if (FT_HAS_KERNING(face.get())) {
    for (int a = 0; a < LegendFace::kCount; ++a) {
      for (int b = 0; b < LegendFace::kCount; ++b) {
        FT_Vector kerning{};
        if (FT_Get_Kerning(face.get(), indices[a], indices[b], FT_KERNING_UNFITTED, &kerning) !=
            0) {
          return nullptr;
        }
        made->kerning_[a][b] = static_cast<std::int8_t>(RoundPixels(kerning.x));
      }
    }
  }
  return made;
}

const LegendFace* LegendFace::Installed() {
  // Never freed: a thread may still draw while the program ends.
  static const LegendFace* const face = LegendFaceLoader::Load(TAVREL_LEGEND_FONT_FILE).release();
  return face;
}

bool LegendFace::Draws(std::string_view text) {
  for (const char c : text) {
    if (c < kFirst || c > kLast) return false;
  }
  return true;
}

int LegendFace::Width(std::string_view text) const {
  int width = 0;
  char previous = 0;
  for (const char c : text) {
    if (previous) width += Kerning(previous, c);
    width += At(c).advance;
    previous = c;
  }
  return width;
}

}  // namespace tavrel
