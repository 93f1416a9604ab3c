#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::testing {

// What the test's own reader finds in an animated PNG: written from the format's description,
// sharing nothing with the writer (zlib inflates, every filter type is undone).
struct Animation {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::uint32_t frames = 0;  // acTL
  std::uint32_t plays = 0;
  std::vector<std::vector<std::uint8_t>> pixels;  // each frame's rows, unfiltered
  std::vector<std::pair<int, int>> delays;        // each frame's delay numerator, denominator
  std::vector<std::string> texts;                 // tEXt entries "key=value"
  std::string error;
};

// The animated PNG whose file holds `bytes`: 8-bit truecolour, with or without alpha, each
// frame the whole picture. `error` says what does not read.
Animation ReadAnimation(const std::string& bytes);

}  // namespace tavrel::testing
