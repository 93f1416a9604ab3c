#include "png/png_rows.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrel {

namespace {

// A filtered byte's size as a signed value: what the choice of filter adds up.
inline std::uint32_t Magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// A decoder repeats this prediction, so the tie order a, b, c is fixed by the PNG format. With a =
// 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is predicted.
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

#if defined(__SSE2__)
template <RowFilter kFilter>
std::size_t ApplyWide(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t from,
                      std::size_t to, std::size_t bpp, std::uint8_t* out);
#endif

// A row filtered: every prediction is of the row's own bytes as they are (and the row above),
// so that bytes far apart are filtered alike, 16 at a time where SSE2 is there.
template <RowFilter kFilter>
void Apply(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes, std::size_t bpp,
           std::uint8_t* out) {
  const std::size_t head = std::min(bpp, bytes);
  for (std::size_t i = 0; i < head; ++i) {
    out[i] = static_cast<std::uint8_t>(cur[i] - Predict(kFilter, 0, prev[i], 0));
  }
  std::size_t tail = head;
#if defined(__SSE2__)
  tail = ApplyWide<kFilter>(cur, prev, head, bytes, bpp, out);
#endif
  for (std::size_t i = tail; i < bytes; ++i) {
    out[i] =
        static_cast<std::uint8_t>(cur[i] - Predict(kFilter, cur[i - bpp], prev[i], prev[i - bpp]));
  }
}

// Calls `fn` with `filter` as its template argument (None for a type beyond Paeth).
template <typename Fn>
void WithFilter(RowFilter filter, Fn&& fn) {
  switch (filter) {
    case RowFilter::kSub:
      return fn.template operator()<RowFilter::kSub>();
    case RowFilter::kUp:
      return fn.template operator()<RowFilter::kUp>();
    case RowFilter::kAverage:
      return fn.template operator()<RowFilter::kAverage>();
    case RowFilter::kPaeth:
      return fn.template operator()<RowFilter::kPaeth>();
    default:
      return fn.template operator()<RowFilter::kNone>();
  }
}

// Apply undone: each byte is read before it is written (`out` may be `filtered`), and its
// predictions are bytes already made.
template <RowFilter kFilter>
void Undo(const std::uint8_t* filtered, const std::uint8_t* prev, std::size_t bytes,
          std::size_t bpp, std::uint8_t* out) {
  const std::size_t head = std::min(bpp, bytes);
  for (std::size_t i = 0; i < head; ++i) {
    out[i] = static_cast<std::uint8_t>(filtered[i] + Predict(kFilter, 0, prev[i], 0));
  }
  for (std::size_t i = head; i < bytes; ++i) {
    out[i] = static_cast<std::uint8_t>(filtered[i] +
                                       Predict(kFilter, out[i - bpp], prev[i], prev[i - bpp]));
  }
}

#if defined(__SSE2__)
// Sums of the magnitudes of 16 filtered bytes, in two 64-bit lanes.
inline __m128i MagnitudeSums(__m128i filtered) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i negated = _mm_sub_epi8(zero, filtered);
  return _mm_sad_epu8(_mm_min_epu8(filtered, negated), zero);
}

inline __m128i Select(__m128i mask, __m128i if_set, __m128i if_clear) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

// Where each byte of `x` is at most that of `y`, as unsigned bytes.
inline __m128i AtMost(__m128i x, __m128i y) { return _mm_cmpeq_epi8(_mm_min_epu8(x, y), x); }
inline __m128i Distance(__m128i x, __m128i y) {
  return _mm_sub_epi8(_mm_max_epu8(x, y), _mm_min_epu8(x, y));
}

// The Paeth predictions of 16 bytes in bytes, twice as many at a time as widened to 16 bits:
// |p - a| = |b - c| and |p - b| = |a - c|, and |p - c|, their signed sum, is the sum of the two
// where b - c and a - c lie on one side of zero (saturated, which no comparison with either
// changes) and their difference otherwise. The same predictions as PaethPredictor.
inline __m128i PaethBytes(__m128i a, __m128i b, __m128i c) {
  const __m128i pa = Distance(b, c);
  const __m128i pb = Distance(a, c);
  const __m128i one_side = _mm_cmpeq_epi8(AtMost(b, c), AtMost(a, c));
  const __m128i pc = Select(one_side, _mm_adds_epu8(pa, pb), Distance(pa, pb));
  const __m128i take_a = _mm_and_si128(AtMost(pa, pb), AtMost(pa, pc));
  return Select(take_a, a, Select(AtMost(pb, pc), b, c));
}

// Filters bytes [from, to) of the row, 16 at a time; returns where it stopped (fewer than 16
// bytes before `to`). REQUIRES: from >= bpp.
template <RowFilter kFilter>
std::size_t ApplyWide(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t from,
                      std::size_t to, std::size_t bpp, std::uint8_t* out) {
  const __m128i one = _mm_set1_epi8(1);
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  std::size_t i = from;
  for (; i + 16 <= to; i += 16) {
    const __m128i x = load(cur + i);
    __m128i predicted = _mm_setzero_si128();
    if constexpr (kFilter == RowFilter::kSub) {
      predicted = load(cur + i - bpp);
    } else if constexpr (kFilter == RowFilter::kUp) {
      predicted = load(prev + i);
    } else if constexpr (kFilter == RowFilter::kAverage) {
      const __m128i a = load(cur + i - bpp), b = load(prev + i);
      predicted = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    } else if constexpr (kFilter == RowFilter::kPaeth) {
      predicted = PaethBytes(load(cur + i - bpp), load(prev + i), load(prev + i - bpp));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, predicted));
  }
  return i;
}

// Adds the five filters' magnitudes over bytes [from, to) of the row, 16 at a time; returns
// where it stopped (fewer than 16 bytes before `to`). REQUIRES: from >= bpp.
std::size_t AddCostsWide(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t from,
                         std::size_t to, std::size_t bpp, std::array<std::uint64_t, 5>& costs) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i none = _mm_setzero_si128(), sub = none, up = none, average = none, paeth = none;
  std::size_t i = from;
  for (; i + 16 <= to; i += 16) {
    const auto load = [](const std::uint8_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    // The loads of a and c reach back bpp bytes, hence the requirement on `from`. Neighbours are
    // unfiltered bytes, not results of this loop, so 16 can be handled together whatever bpp is.
    const __m128i x = load(cur + i), a = load(cur + i - bpp), b = load(prev + i),
                  c = load(prev + i - bpp);
    // The average rounded down: pavgb rounds up where a + b is odd.
    const __m128i floor_average =
        _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    none = _mm_add_epi64(none, MagnitudeSums(x));
    sub = _mm_add_epi64(sub, MagnitudeSums(_mm_sub_epi8(x, a)));
    up = _mm_add_epi64(up, MagnitudeSums(_mm_sub_epi8(x, b)));
    average = _mm_add_epi64(average, MagnitudeSums(_mm_sub_epi8(x, floor_average)));
    paeth = _mm_add_epi64(paeth, MagnitudeSums(_mm_sub_epi8(x, PaethBytes(a, b, c))));
  }
  // In the order of RowFilter's numbers, because Cheapest turns a position in `costs` into a
  // filter.
  const __m128i sums[5] = {none, sub, up, average, paeth};
  for (int f = 0; f < 5; ++f) {
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums[f]);
    costs[f] += lanes[0] + lanes[1];
  }
  return i;
}
#endif

// The summed magnitudes of the row filtered each way: None, Sub, Up in one pass; Average and
// Paeth too when `all`.
template <bool kAllFilters>
std::array<std::uint64_t, 5> Costs(const std::uint8_t* cur, const std::uint8_t* prev,
                                   std::size_t bytes, std::size_t bpp) {
  std::array<std::uint64_t, 5> costs{};
  // These names refer to the elements of `costs`, so what AddCostsWide adds through the array
  // lands in the same sums.
  auto& [none, sub, up, average, paeth] = costs;
  const std::size_t head = std::min(bpp, bytes);
  for (std::size_t i = 0; i < head; ++i) {
    none += Magnitude(cur[i]);
    sub += Magnitude(cur[i]);
    up += Magnitude(static_cast<std::uint8_t>(cur[i] - prev[i]));
    if constexpr (kAllFilters) {
      average += Magnitude(static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1)));
      // With a and c zero, Paeth predicts the byte above, so its cost here equals that of Up.
      paeth += Magnitude(static_cast<std::uint8_t>(cur[i] - prev[i]));
    }
  }
  std::size_t tail = head;
#if defined(__SSE2__)
  if constexpr (kAllFilters) tail = AddCostsWide(cur, prev, head, bytes, bpp, costs);
#endif
  for (std::size_t i = tail; i < bytes; ++i) {
    const std::uint8_t x = cur[i], a = cur[i - bpp], b = prev[i];
    none += Magnitude(x);
    sub += Magnitude(static_cast<std::uint8_t>(x - a));
    up += Magnitude(static_cast<std::uint8_t>(x - b));
    if constexpr (kAllFilters) {
      average += Magnitude(static_cast<std::uint8_t>(x - ((a + b) >> 1)));
      paeth += Magnitude(static_cast<std::uint8_t>(x - PaethPredictor(a, b, prev[i - bpp])));
    }
  }
  // The largest value keeps Cheapest from taking a filter that was not measured.
  if constexpr (!kAllFilters) average = paeth = UINT64_MAX;
  return costs;
}

// The first filter of least cost: ties go to the earlier filter, the cheaper one to undo.
RowFilter Cheapest(const std::array<std::uint64_t, 5>& costs) {
  return static_cast<RowFilter>(std::min_element(costs.begin(), costs.end()) - costs.begin());
}

}  // namespace

std::uint64_t FilteredCost(const std::uint8_t* filtered, std::size_t bytes) {
  std::uint64_t cost = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i sums = _mm_setzero_si128();
  for (; i + 16 <= bytes; i += 16) {
    sums = _mm_add_epi64(
        sums, MagnitudeSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + i))));
  }
  std::uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
  cost = lanes[0] + lanes[1];
#endif
  for (; i < bytes; ++i) cost += Magnitude(filtered[i]);
  return cost;
}

RowFilter LeastSumFilter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes,
                         std::size_t bpp) {
  return Cheapest(Costs<true>(cur, prev, bytes, bpp));
}

RowFilter FilterRow(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t bytes,
                    std::size_t bpp, FilterChoice choice, std::uint8_t* out) {
  RowFilter best = choice == FilterChoice::kNone      ? RowFilter::kNone
                   : choice == FilterChoice::kAverage ? RowFilter::kAverage
                   : choice == FilterChoice::kUp      ? RowFilter::kUp
                   : choice == FilterChoice::kPaeth   ? RowFilter::kPaeth
                                                      : RowFilter::kSub;
  if (choice == FilterChoice::kQuick || choice == FilterChoice::kAll) {
    const std::array<std::uint64_t, 5> costs = choice == FilterChoice::kAll
                                                   ? Costs<true>(cur, prev, bytes, bpp)
                                                   : Costs<false>(cur, prev, bytes, bpp);
    best = Cheapest(costs);
  }
  out[0] = static_cast<std::uint8_t>(best);
  std::uint8_t* o = out + 1;
  WithFilter(best, [&]<RowFilter kFilter>() {
    if constexpr (kFilter == RowFilter::kNone) {
      std::memcpy(o, cur, bytes);
    } else {
      Apply<kFilter>(cur, prev, bytes, bpp, o);
    }
  });
  return best;
}

void UnfilterRow(const std::uint8_t* filtered, const std::uint8_t* prev, std::size_t bytes,
                 std::size_t bpp, std::uint8_t* out) {
  const std::uint8_t* d = filtered + 1;
  WithFilter(static_cast<RowFilter>(filtered[0]), [&]<RowFilter kFilter>() {
    if constexpr (kFilter == RowFilter::kNone) {
      std::memmove(out, d, bytes);
    } else {
      Undo<kFilter>(d, prev, bytes, bpp, out);
    }
  });
}

int Palette::Find(std::uint32_t color) {
  std::size_t slot = SlotOf(color);
  for (; slots_[slot].index >= 0; slot = (slot + 1) & (kSlots - 1)) {
    if (slots_[slot].color == color) return slots_[slot].index;
  }
  if (colors_.size() == kMaxColors) return -1;
  slots_[slot] = {color, static_cast<std::int32_t>(colors_.size())};
  colors_.push_back(color);
  return static_cast<int>(colors_.size() - 1);
}

bool Palette::Map(const std::uint8_t* pixels, std::size_t count, std::size_t channels,
                  std::uint8_t* indices) {
  // Every pixel but the last is read as a word, its next byte masked off without alpha.
  const std::uint32_t keep = channels == 4 ? 0xFFFFFFFFu : 0x00FFFFFFu;
  const std::uint32_t opaque = channels == 4 ? 0 : 0xFF000000u;
  for (std::size_t p = 0; p < count; ++p, pixels += channels) {
    std::uint32_t color;
    if (std::endian::native == std::endian::little && p + 1 < count) {
      std::memcpy(&color, pixels, sizeof color);
      color = (color & keep) | opaque;
    } else {
      color = std::uint32_t{pixels[0]} | std::uint32_t{pixels[1]} << 8 |
              std::uint32_t{pixels[2]} << 16 |
              (channels == 4 ? std::uint32_t{pixels[3]} : 255u) << 24;
    }
    const int index = IndexOf(color);
    if (index < 0) return false;
    indices[p] = static_cast<std::uint8_t>(index);
  }
  return true;
}

bool Palette::MapPixels(const std::uint32_t* pixels, std::size_t count, bool alpha,
                        std::uint8_t* indices) {
  const std::uint32_t opaque = alpha ? 0 : 0xFF000000u;
  for (std::size_t p = 0; p < count; ++p) {
    const int index = IndexOf(RgbaOfPixel(pixels[p] | opaque));
    if (index < 0) return false;
    indices[p] = static_cast<std::uint8_t>(index);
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
  slots_ = {};
  for (const std::uint32_t color : sorted) Find(color);
  return renumber;
}

}  // namespace tavrel
