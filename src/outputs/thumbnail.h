#pragma once

#include <cstdint>
#include <vector>

#include "draw/bitmap.h"

namespace tavrel {

// The thumbnail of an image: its longer side `longer_side` pixels, or the image's own longer
// side when that is shorter (a thumbnail is never larger than its image), the other in
// proportion (at least 1), each pixel the area average of the part of the image it covers
// (colours weighted by their alpha). Built from the image's rows as they pass, top row first,
// holding the finished thumbnail rows and the sums of at most two more, so an image painted a
// band at a time needs no more memory than its thumbnail. One thread at a time.
class ThumbnailBuilder {
 public:
  static constexpr int kSmallest = 16;
  static constexpr int kLargest = 4096;

  // REQUIRES: width, height > 0; kSmallest <= longer_side <= kLargest.
  ThumbnailBuilder(int width, int height, int longer_side);

  int width() const { return width_; }
  int height() const { return height_; }

  // Adds the image's next row of `width` pixels.
  void AddRow(const Pixel* row);
  // The thumbnail's rows, top row first, each width() x 4 bytes red, green, blue, alpha.
  // REQUIRES: every row of the image was added.
  std::vector<std::uint8_t> Finish();

 private:
  // Source pixel `source` gives `weight` of itself (the share of the thumbnail pixel's side it
  // covers) to thumbnail pixel `target`.
  struct Link {
    int source;
    int target;
    double weight;
  };
  // Every link between `from` source pixels and `to` thumbnail pixels along one side, in
  // source order.
  static std::vector<Link> Links(int from, int to);
  // Turns the sums of thumbnail rows up to, not including, `row` into their bytes.
  void FinishRowsBefore(int row);

  int source_width_;
  int source_height_;
  int width_;
  int height_;
  std::vector<Link> column_links_;
  std::vector<Link> row_links_;
  std::size_t next_row_link_ = 0;
  int next_row_ = 0;
  std::vector<double> row_sums_;  // a source row reduced to the thumbnail's columns
  // Alpha-weighted red, green, blue and alpha of every pixel of the thumbnail rows still
  // gathering, from first_open_row_ on: a source row is no taller than a thumbnail row, so it
  // touches at most two of them.
  static constexpr int kOpenRows = 2;
  std::vector<double> sums_;
  int first_open_row_ = 0;
  std::vector<std::uint8_t> out_;  // the finished rows
};

}  // namespace tavrel
