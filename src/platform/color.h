#pragma once

#include <cstdint>

namespace tavrel {

// A colour value: red in bits 0-7, green in bits 8-15, blue in bits 16-23, the rest zero.
using ColorValue = std::uint32_t;

constexpr ColorValue RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return ColorValue(r) | ColorValue(g) << 8 | ColorValue(b) << 16;
}
constexpr std::uint8_t GetRValue(ColorValue c) { return c & 0xFF; }
constexpr std::uint8_t GetGValue(ColorValue c) { return (c >> 8) & 0xFF; }
constexpr std::uint8_t GetBValue(ColorValue c) { return (c >> 16) & 0xFF; }

constexpr ColorValue kWhite = RGB(255, 255, 255);
constexpr ColorValue kBlack = RGB(0, 0, 0);

}  // namespace tavrel
