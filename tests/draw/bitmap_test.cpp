#include "draw/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tavrel {
namespace {

TEST(Bitmap, StartsWhite) {
  Bitmap bitmap(4, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bitmap.PixelAt(x, y), kWhite);
  }
}

TEST(GetDIBits, FetchesBottomRowFirstInBlueGreenRedOnAFourByteStride) {
  constexpr int kWidth = 1381;  // 4143 bytes of pixels, 4144 with the padding
  Bitmap bitmap(kWidth, 2);
  bitmap.ScanLine(0)[0] = PixelFromColor(RGB(255, 0, 0));  // top row
  bitmap.ScanLine(1)[0] = PixelFromColor(RGB(1, 2, 3));    // bottom row
  bitmap.ScanLine(1)[kWidth - 1] = PixelFromColor(RGB(4, 5, 6));
  BitmapInfoHeader info{};
  info.biSize = 40;
  info.biWidth = kWidth;
  info.biHeight = 2;
  info.biPlanes = 1;
  info.biBitCount = 24;
  std::vector<std::uint8_t> bits(2 * 4144 + 16, 0xEE);

  ASSERT_EQ(GetDIBits(bitmap.Handle(), 0, 2, bits.data(), &info), 2);

  EXPECT_EQ(std::vector<int>(bits.begin(), bits.begin() + 3), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(std::vector<int>(bits.begin() + 4140, bits.begin() + 4143),
            (std::vector<int>{6, 5, 4}));
  EXPECT_EQ(bits[4143], 0xEE);  // padding is left alone
  EXPECT_EQ(std::vector<int>(bits.begin() + 4144, bits.begin() + 4147),
            (std::vector<int>{0, 0, 255}));
  info.biBitCount = 32;
  EXPECT_EQ(GetDIBits(bitmap.Handle(), 0, 2, bits.data(), &info), 0);
}

}  // namespace
}  // namespace tavrel
