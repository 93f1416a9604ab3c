#pragma once

// What the colour bar tests share: a banded picture's rows against the whole image's.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "draw/bitmap.h"
#include "render/grid_renderer.h"

namespace tavrel::testing {

// Expects the rows that one pass of `banded` hands over to be `image`'s, pixel for pixel.
inline void ExpectRowsOf(const RenderedGrid& banded, const Bitmap& image) {
  class Collect : public RowSink {
   public:
    explicit Collect(int width) : width_(width) {}
    void AddRows(const Pixel* const* from, int count) override {
      for (int y = 0; y < count; ++y) rows.emplace_back(from[y], from[y] + width_);
    }
    std::vector<std::vector<Pixel>> rows;

   private:
    int width_;
  };
  ASSERT_EQ(banded.width, image.width());
  ASSERT_EQ(banded.height, image.height());
  Collect collect(banded.width);
  RowSink* sinks[] = {&collect};
  banded.picture->Pass(sinks);
  ASSERT_EQ(collect.rows.size(), std::size_t(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    ASSERT_TRUE(std::equal(collect.rows[std::size_t(y)].begin(), collect.rows[std::size_t(y)].end(),
                           image.ScanLine(y)))
        << y;
  }
}

}  // namespace tavrel::testing
