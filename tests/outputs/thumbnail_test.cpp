#include "outputs/thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrel {
namespace {

// The area average by brute force: every source pixel weighted by the area it shares with the
// thumbnail pixel, colours weighted by alpha.
std::vector<double> BruteForce(const std::vector<Pixel>& image, int w, int h, int tw, int th) {
  std::vector<double> out;
  for (int ty = 0; ty < th; ++ty) {
    for (int tx = 0; tx < tw; ++tx) {
      const double x0 = double(tx) * w / tw, x1 = double(tx + 1) * w / tw;
      const double y0 = double(ty) * h / th, y1 = double(ty + 1) * h / th;
      double sum[4] = {0, 0, 0, 0};
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const double share = std::max(0.0, std::min(x1, x + 1.0) - std::max(x0, double(x))) *
                               std::max(0.0, std::min(y1, y + 1.0) - std::max(y0, double(y)));
          if (share == 0) continue;
          const Pixel p = image[std::size_t(y) * w + x];
          const double a = p >> 24;
          sum[0] += share * a * ((p >> 16) & 0xFF);
          sum[1] += share * a * ((p >> 8) & 0xFF);
          sum[2] += share * a * (p & 0xFF);
          sum[3] += share * a;
        }
      }
      const double area = (x1 - x0) * (y1 - y0);
      for (int c = 0; c < 3; ++c) out.push_back(sum[3] > 0 ? sum[c] / sum[3] : 0);
      out.push_back(sum[3] / area);
    }
  }
  return out;
}

TEST(ThumbnailBuilder, IsTheAreaAverageOfWhatEachPixelCovers) {
  struct Case {
    int width;
    int height;
    int longer_side;
    int want_width;
    int want_height;
    bool alpha;
  };
  const Case kCases[] = {
      {64, 32, 16, 16, 8, false},   // whole blocks of 4 x 4
      {37, 23, 16, 16, 10, false},  // parts of pixels: 9.95 rows round to 10
      {23, 37, 16, 10, 16, true},   // taller than wide, with alpha
      {5, 3, 16, 5, 3, false},      // never enlarged: the image's own size
      {3, 2, 4096, 3, 2, true},     // nor from the largest size asked for
      {40, 25, 40, 40, 25, false},  // the longer side as asked, the image's own
      {40, 1, 16, 16, 1, true},     // one row stays one row
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " to " << c.longer_side);
    std::vector<Pixel> image;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::uint32_t alpha =
            c.alpha ? ((x + 2 * y) % 4 == 0 ? 0 : 60 * ((x + y) % 4 + 1)) : 255;
        image.push_back(alpha << 24 | std::uint32_t((x * 37) % 256) << 16 |
                        std::uint32_t((y * 53) % 256) << 8 | std::uint32_t((x * y) % 256));
      }
    }
    ThumbnailBuilder builder(c.width, c.height, c.longer_side);
    ASSERT_EQ(builder.width(), c.want_width);
    ASSERT_EQ(builder.height(), c.want_height);
    for (int y = 0; y < c.height; ++y) builder.AddRow(image.data() + std::size_t(y) * c.width);
    const std::vector<std::uint8_t> got = builder.Finish();
    const std::vector<double> want =
        BruteForce(image, c.width, c.height, c.want_width, c.want_height);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // A channel whose alpha rounds to 0 carries no colour worth comparing.
      if (i % 4 != 3 && want[i - i % 4 + 3] < 0.5) continue;
      ASSERT_LE(std::abs(got[i] - want[i]), 0.5 + 1e-6) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace tavrel
