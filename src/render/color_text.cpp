#include "render/color_text.h"

#include <algorithm>
#include <cctype>

namespace tavrel {

namespace {

struct NamedColor {
  std::string_view name;
  ColorValue color;
};

// gdaldem's names, with its values (GRASS's fractions of 255, cut to whole numbers).
constexpr NamedColor kNamedColors[] = {
    {"white", RGB(255, 255, 255)}, {"black", RGB(0, 0, 0)},      {"red", RGB(255, 0, 0)},
    {"green", RGB(0, 255, 0)},     {"blue", RGB(0, 0, 255)},     {"yellow", RGB(255, 255, 0)},
    {"magenta", RGB(255, 0, 255)}, {"cyan", RGB(0, 255, 255)},   {"aqua", RGB(0, 191, 191)},
    {"grey", RGB(191, 191, 191)},  {"gray", RGB(191, 191, 191)}, {"orange", RGB(255, 127, 0)},
    {"brown", RGB(191, 127, 63)},  {"purple", RGB(127, 0, 255)}, {"violet", RGB(127, 0, 255)},
    {"indigo", RGB(0, 127, 255)},
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsHexColorText(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  return text.size() == 6 &&
         std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; });
}

std::optional<ColorValue> FindColorName(std::string_view name) {
  for (const NamedColor& named : kNamedColors) {
    if (name.size() == named.name.size() &&
        std::equal(name.begin(), name.end(), named.name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return named.color;
    }
  }
  return std::nullopt;
}

std::optional<ColorValue> ParseColorText(std::string_view text) {
  if (!IsHexColorText(text)) return FindColorName(text);
  if (text.starts_with('#')) text.remove_prefix(1);
  int channel[3];
  for (int i = 0; i < 3; ++i) channel[i] = HexValue(text[2 * i]) * 16 + HexValue(text[2 * i + 1]);
  return RGB(channel[0], channel[1], channel[2]);
}

std::string ColorTextChoices() {
  std::string text =
      "six hexadecimal digits RRGGBB (or #RRGGBB), such as FF0000, or a colour name: ";
  const std::size_t count = std::size(kNamedColors);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += i + 1 == count ? " or " : ", ";
    text += kNamedColors[i].name;
  }
  return text;
}

}  // namespace tavrel
