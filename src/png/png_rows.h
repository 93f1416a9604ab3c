#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrel {

// What our PNG encoder does to the image's rows before they are deflated: each row's filter,
// chosen by its content, and the palette of a picture of few colours. Plain functions of their
// arguments; any thread.

// The filter types of a PNG row, by their numbers in the file.
enum class RowFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Which filters a row may take: Sub alone (best for smooth pictures whose rows repeat runs of
// colour), or the one whose filtered bytes, read as signed, have the smallest sum of absolute
// values (the usual estimate of what deflates smallest) among some or all filters.
enum class FilterChoice {
  kSub,      // every row Sub
  kQuick,    // None, Sub, Up: one cheap pass over the row
  kAll,      // all five
  kNone,     // every row as it is
  kAverage,  // every row Average
  kUp,       // every row Up
  kPaeth,    // every row Paeth
};

// Filters row `cur` into out[0] (the filter's type) and out[1 .. bytes]: `prev` is the row
// above (all zero for the first row), `bpp` the bytes per pixel. Returns the filter taken.
RowFilter FilterRow(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes,
                    std::size_t bpp, FilterChoice choice, std::uint8_t* out);

// The inverse of FilterRow: the filtered row `filtered` (its filter's type byte, then `bytes`
// bytes) as its pixels' bytes, in `out`, which may be filtered + 1 (in place). `prev` is the
// row above as pixels' bytes (all zero for the first row). A type beyond Paeth is taken as None.
void UnfilterRow(const std::uint8_t* filtered, const std::uint8_t* prev, std::size_t bytes,
                 std::size_t bpp, std::uint8_t* out);

// The filter among all five whose filtered bytes, read as signed, have the smallest sum of
// absolute values, ties going to the lower type: the choice libpng makes for a row of 8-bit
// samples when every filter is allowed. `prev` as for FilterRow.
RowFilter LeastSumFilter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes,
                         std::size_t bpp);

// The sum of the magnitudes of `bytes` filtered bytes read as signed: the measure by which
// LeastSumFilter compares filters, for rows already filtered.
std::uint64_t FilteredCost(const std::uint8_t* filtered, std::size_t bytes);

// A pixel packed alpha << 24 | red << 16 | green << 8 | blue (the platform's Pixel) as
// red | green << 8 | blue << 16 | alpha << 24: red and blue change places.
inline std::uint32_t RgbaOfPixel(std::uint32_t pixel) {
  return (pixel >> 16 & 0xFFu) | (pixel & 0xFF00FF00u) | (pixel & 0xFFu) << 16;
}

// The colours of a picture of at most 256 of them, packed red | green << 8 | blue << 16 |
// alpha << 24, and its pixels as indices into them.
class Palette {
 public:
  static constexpr std::size_t kMaxColors = 256;

  // Maps `pixels` pixels of `channels` bytes (3: red, green, blue, opaque; 4: with alpha) to
  // indices, written to `indices`, adding colours as they come. False once the picture holds
  // more than kMaxColors colours: then `indices` is left part written and the palette is not
  // to be used.
  bool Map(const std::uint8_t* pixels, std::size_t count, std::size_t channels,
           std::uint8_t* indices);
  // Map for `count` pixels packed alpha << 24 | red << 16 | green << 8 | blue (the platform's
  // Pixel), their alpha taken with `alpha`, else opaque: the indices and colours Map gives the
  // same pixels as bytes.
  bool MapPixels(const std::uint32_t* pixels, std::size_t count, bool alpha, std::uint8_t* indices);
  // Orders the colours by their red, green, blue, alpha, so that a picture's smooth runs of
  // colour become runs of near indices. Returns each old index's new one.
  std::array<std::uint8_t, kMaxColors> Sort();

  const std::vector<std::uint32_t>& colors() const { return colors_; }

 private:
  // A hash table of the colours, kept at most a quarter full, so that nearly every pixel finds
  // its colour in its first slot: the lookup each pixel makes instead of following runs, whose
  // ends a smooth picture's pixels would make unforeseeable.
  static constexpr std::size_t kSlots = 1024;
  struct Slot {
    std::uint32_t color = 0;
    std::int32_t index = -1;  // -1: empty
  };
  std::vector<std::uint32_t> colors_;
  std::array<Slot, kSlots> slots_{};

  static std::size_t SlotOf(std::uint32_t color) { return (color * 0x9E3779B1u) >> 22; }
  // The index of `color`, added when new; -1 when the palette is full.
  int Find(std::uint32_t color);
  // The index of `color`: at once where its first slot holds it, else by Find.
  int IndexOf(std::uint32_t color) {
    const Slot& slot = slots_[SlotOf(color)];
    return slot.color == color && slot.index >= 0 ? slot.index : Find(color);
  }
};

}  // namespace tavrel
