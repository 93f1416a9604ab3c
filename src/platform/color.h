#pragma once

#include <cstdint>

namespace tavrel {

// A colour value: red in bits 0-7, green in bits 8-15, blue in bits 16-23, and in bits 24-31
// its transparency (255 - alpha), so that every colour RGB makes is opaque.
using ColorValue = std::uint32_t;

constexpr ColorValue RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return ColorValue(r) | ColorValue(g) << 8 | ColorValue(b) << 16;
}
constexpr std::uint8_t GetRValue(ColorValue c) { return c & 0xFF; }
constexpr std::uint8_t GetGValue(ColorValue c) { return (c >> 8) & 0xFF; }
constexpr std::uint8_t GetBValue(ColorValue c) { return (c >> 16) & 0xFF; }
// Alpha 255 is opaque, 0 transparent.
constexpr ColorValue RGBA(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return RGB(r, g, b) | ColorValue(255 - a) << 24;
}
constexpr std::uint8_t GetAValue(ColorValue c) { return 255 - (c >> 24); }

constexpr ColorValue kWhite = RGB(255, 255, 255);
constexpr ColorValue kBlack = RGB(0, 0, 0);
constexpr ColorValue kTransparent = RGBA(0, 0, 0, 0);

}  // namespace tavrel
