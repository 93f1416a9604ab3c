#include "png/png_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tavrel {

namespace {

// A filtered byte's size as a signed value: what the choice of filter adds up.
inline std::uint32_t Magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

inline std::uint8_t PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// The predictions of byte i from its left neighbour a, the byte above b and the one above left
// c (a and c are zero for the first pixel).
inline std::uint8_t Predict(RowFilter filter, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  switch (filter) {
    case RowFilter::kNone:
      return 0;
    case RowFilter::kSub:
      return a;
    case RowFilter::kUp:
      return b;
    case RowFilter::kAverage:
      return static_cast<std::uint8_t>((a + b) >> 1);
    case RowFilter::kPaeth:
      return PaethPredictor(a, b, c);
  }
  return 0;
}

template <RowFilter kFilter>
void Apply(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes, std::size_t bpp,
           std::uint8_t* out) {
  const std::size_t head = std::min(bpp, bytes);
  for (std::size_t i = 0; i < head; ++i) {
    out[i] = static_cast<std::uint8_t>(cur[i] - Predict(kFilter, 0, prev[i], 0));
  }
  for (std::size_t i = head; i < bytes; ++i) {
    out[i] =
        static_cast<std::uint8_t>(cur[i] - Predict(kFilter, cur[i - bpp], prev[i], prev[i - bpp]));
  }
}

// The summed magnitudes of the row filtered each way: None, Sub, Up in one pass; Average and
// Paeth too when `all`.
template <bool kAllFilters>
std::array<std::uint64_t, 5> Costs(const std::uint8_t* cur, const std::uint8_t* prev,
                                   std::size_t bytes, std::size_t bpp) {
  std::uint64_t none = 0, sub = 0, up = 0, average = 0, paeth = 0;
  const std::size_t head = std::min(bpp, bytes);
  for (std::size_t i = 0; i < head; ++i) {
    none += Magnitude(cur[i]);
    sub += Magnitude(cur[i]);
    up += Magnitude(static_cast<std::uint8_t>(cur[i] - prev[i]));
    if constexpr (kAllFilters) {
      average += Magnitude(static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1)));
      paeth += Magnitude(static_cast<std::uint8_t>(cur[i] - prev[i]));
    }
  }
  for (std::size_t i = head; i < bytes; ++i) {
    const std::uint8_t x = cur[i], a = cur[i - bpp], b = prev[i];
    none += Magnitude(x);
    sub += Magnitude(static_cast<std::uint8_t>(x - a));
    up += Magnitude(static_cast<std::uint8_t>(x - b));
    if constexpr (kAllFilters) {
      average += Magnitude(static_cast<std::uint8_t>(x - ((a + b) >> 1)));
      paeth += Magnitude(static_cast<std::uint8_t>(x - PaethPredictor(a, b, prev[i - bpp])));
    }
  }
  if constexpr (!kAllFilters) average = paeth = UINT64_MAX;
  return {none, sub, up, average, paeth};
}

}  // namespace

RowFilter FilterRow(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes,
                    std::size_t bpp, FilterChoice choice, std::uint8_t* out) {
  RowFilter best = RowFilter::kSub;
  if (choice != FilterChoice::kSub) {
    const std::array<std::uint64_t, 5> costs = choice == FilterChoice::kAll
                                                   ? Costs<true>(cur, prev, bytes, bpp)
                                                   : Costs<false>(cur, prev, bytes, bpp);
    // Ties go to the earlier filter, the cheaper one to undo.
    best = static_cast<RowFilter>(std::min_element(costs.begin(), costs.end()) - costs.begin());
  }
  out[0] = static_cast<std::uint8_t>(best);
  std::uint8_t* o = out + 1;
  switch (best) {
    case RowFilter::kNone:
      std::memcpy(o, cur, bytes);
      break;
    case RowFilter::kSub:
      Apply<RowFilter::kSub>(cur, prev, bytes, bpp, o);
      break;
    case RowFilter::kUp:
      Apply<RowFilter::kUp>(cur, prev, bytes, bpp, o);
      break;
    case RowFilter::kAverage:
      Apply<RowFilter::kAverage>(cur, prev, bytes, bpp, o);
      break;
    case RowFilter::kPaeth:
      Apply<RowFilter::kPaeth>(cur, prev, bytes, bpp, o);
      break;
  }
  return best;
}

int Palette::Find(std::uint32_t color) {
  std::size_t slot = (color * 0x9E3779B1u) >> 22;  // 10 bits: kSlots
  for (;;) {
    const int index = index_of_slot_[slot];
    if (index < 0) break;
    if (keys_[slot] == color) return index;
    slot = (slot + 1) & (kSlots - 1);
  }
  if (colors_.size() == kMaxColors) return -1;
  keys_[slot] = color;
  index_of_slot_[slot] = static_cast<std::int16_t>(colors_.size());
  colors_.push_back(color);
  return static_cast<int>(colors_.size() - 1);
}

bool Palette::Map(const std::uint8_t* pixels, std::size_t count, std::size_t channels,
                  std::uint8_t* indices) {
  std::uint32_t last_color = 0;
  int last_index = -1;
  for (std::size_t p = 0; p < count; ++p, pixels += channels) {
    const std::uint32_t color = std::uint32_t{pixels[0]} | std::uint32_t{pixels[1]} << 8 |
                                std::uint32_t{pixels[2]} << 16 |
                                (channels == 4 ? std::uint32_t{pixels[3]} : 255u) << 24;
    // Runs of one colour, the common case, skip the table.
    if (color != last_color || last_index < 0) {
      last_index = Find(color);
      if (last_index < 0) return false;
      last_color = color;
    }
    indices[p] = static_cast<std::uint8_t>(last_index);
  }
  return true;
}

bool Palette::MapPixels(const std::uint32_t* pixels, std::size_t count, bool alpha,
                        std::uint8_t* indices) {
  const std::uint32_t opaque = alpha ? 0 : 0xFF000000u;
  std::uint32_t last_pixel = 0;
  int last_index = -1;
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint32_t pixel = pixels[p] | opaque;
    // Runs of one colour, the common case, skip the table.
    if (pixel != last_pixel || last_index < 0) {
      // Red and blue change places: red | green << 8 | blue << 16 | alpha << 24.
      last_index = Find((pixel >> 16 & 0xFFu) | (pixel & 0xFF00FF00u) | (pixel & 0xFFu) << 16);
      if (last_index < 0) return false;
      last_pixel = pixel;
    }
    indices[p] = static_cast<std::uint8_t>(last_index);
  }
  return true;
}

std::array<std::uint8_t, Palette::kMaxColors> Palette::Sort() {
  // Red, green, blue, alpha in order of weight: the packed value with its bytes reversed.
  const auto weight = [](std::uint32_t c) {
    return (c & 0xFF) << 24 | (c >> 8 & 0xFF) << 16 | (c >> 16 & 0xFF) << 8 | c >> 24;
  };
  std::vector<std::uint8_t> order(colors_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint8_t>(i);
  std::sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) {
    return weight(colors_[a]) < weight(colors_[b]);
  });
  std::array<std::uint8_t, kMaxColors> renumber{};
  std::vector<std::uint32_t> sorted(colors_.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    renumber[order[i]] = static_cast<std::uint8_t>(i);
    sorted[i] = colors_[order[i]];
  }
  colors_.clear();
  index_of_slot_ = MakeEmpty();
  for (const std::uint32_t color : sorted) Find(color);
  return renumber;
}

}  // namespace tavrel
