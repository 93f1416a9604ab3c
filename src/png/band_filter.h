#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/png_rows.h"

namespace tavrel {

// The filter stage of our PNG encoder: a whole image's rows filtered in place, the way of each
// group of rows chosen by a trial on a band of them. Plain functions; any thread.

// The ways a group of rows may be filtered, tried in this order (ties go to the earlier): as
// they are (runs of one colour, which a richer level finds again in the rows below), or one
// filter on every row: Sub (surfaces smooth along the rows), Up (smooth terrain, shaded
// relief, noisy samples, rows that repeat the row above), Paeth (from the pixel to the left,
// above or above left, whichever the others predict: rows that tell little of the row above,
// such as a model striped between its rows). Each earns its place on the encoder's corpus
// (bench/encoder_ablation_bench.cpp); Average and each row by libpng's least sum of magnitudes
// did not (under 0.6 % of the bytes either way, and time to try them).
inline constexpr FilterChoice kTrialWays[] = {FilterChoice::kNone, FilterChoice::kSub,
                                              FilterChoice::kUp, FilterChoice::kPaeth};
inline constexpr int kTrialWayCount = 4;
inline constexpr std::uint32_t kEveryTrialWay = (1u << kTrialWayCount) - 1;

// How a mode tries the ways: the rows of each group of `group_rows` take the way whose rows of
// one band of `trial_rows` rows (at the middle of the group) deflate smallest at libdeflate's
// `trial_level`, among the ways of `ways` (bit n for kTrialWays[n]).
struct BandTrial {
  int trial_level = 1;
  int trial_rows = 32;
  int group_rows = 32;
  std::uint32_t ways = kEveryTrialWay;
};

// What a trial found for a group: its way, its band's rows, and the band's bytes deflated at
// the trial's level with that way.
struct TrialResult {
  FilterChoice way = FilterChoice::kSub;
  int band_top = 0;
  int band_rows = 0;
  std::size_t bytes = 0;
};

// The trial of an image of `height` rows held at a stride of bytes + 1, each row's `bytes` bytes
// after a byte for its filter type (`image` points at the first type byte), `bpp` bytes a
// pixel, left as it is: each group's way as `trial` says, top group first. Throws
// std::bad_alloc.
std::vector<TrialResult> TryWays(const std::uint8_t* image, std::size_t bytes, std::size_t bpp,
                                 int height, const BandTrial& trial);

// Filters the same image in place, the rows of each group of `group_rows` by its way in
// `groups` (TryWays's, top group first). Row `fresh` (when above 0) takes Sub whatever its
// group's way: a row whose rows above the data does not hold (the cut of an animated PNG's
// frame); the top row takes Sub where its group's way is Up, which has no row above to use.
// Throws std::bad_alloc.
void FilterGroups(std::uint8_t* image, std::size_t bytes, std::size_t bpp, int height,
                  int group_rows, const std::vector<TrialResult>& groups, int fresh = 0);

// The way row `y` takes: its group's, or Sub for row `fresh` and an Up group's top row (as
// FilterGroups).
FilterChoice WayOfRow(const std::vector<TrialResult>& groups, int group_rows, int y, int fresh);

}  // namespace tavrel
