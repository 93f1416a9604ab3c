#pragma once

// A grid source of its own behind the seam (GridSource), made in memory: what a further reader
// of grids gives the painter and the passes, without a file.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "grid/grid_source.h"

namespace tavrel::testing {

// A grid of `format` (16-bit, big-endian) whose sample at column x of row y is sample(x, y), of
// which the source holds the first `rows` rows, read `band_rows` rows a band.
class MadeGrid : public GridSource {
 public:
  MadeGrid(const GridFormat& format, std::function<std::int16_t(int x, int y)> sample, int rows,
           int band_rows, const SampleSteps& steps = {})
      : format_(format),
        sample_(std::move(sample)),
        rows_(rows),
        band_rows_(band_rows),
        steps_(steps) {}

  const GridFormat& format() const override { return format_; }
  const SampleSteps& steps() const override { return steps_; }
  std::unique_ptr<GridRows> Rows(int halo = 0) const override {
    return std::make_unique<Reader>(*this, halo);
  }

 private:
  class Reader : public GridRows {
   public:
    Reader(const MadeGrid& grid, int halo)
        : GridRows(grid.format_.height, grid.band_rows_, halo), grid_(grid) {}

    GridFill Fill() override {
      return {std::size_t(grid_.rows_) * std::size_t(grid_.format_.width), false};
    }

   protected:
    GridView ReadSpan(int first, int count) override {
      bytes_.clear();
      for (int y = first; y < std::min(first + count, grid_.rows_); ++y) {
        for (int x = 0; x < grid_.format_.width; ++x) {
          const auto v = static_cast<std::uint16_t>(grid_.sample_(x, y));
          bytes_.push_back(std::byte(v >> 8));
          bytes_.push_back(std::byte(v & 0xFF));
        }
      }
      GridFormat band = grid_.format_;
      band.height = count;
      return GridView(band, bytes_.data(), bytes_.size(), grid_.steps_);
    }

   private:
    const MadeGrid& grid_;
    std::vector<std::byte> bytes_;
  };

  GridFormat format_;
  std::function<std::int16_t(int, int)> sample_;
  int rows_;
  int band_rows_;
  SampleSteps steps_;
};

}  // namespace tavrel::testing
