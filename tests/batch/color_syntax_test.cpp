// One colour syntax for the command line's colour options and for gdaldem's and QGIS's colour
// files: each text is taken, as the same colour, or refused by all of them alike.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "batch/batch_command.h"
#include "render/color_file.h"

namespace tavrel {
namespace {

struct Case {
  const char* text;
  std::optional<ColorValue> want;  // none: refused
};

// Hexadecimal colours by their digits; names by gdaldem's values for them.
const Case kCases[] = {
    {"FF8000", RGB(255, 128, 0)},
    {"#FF8000", RGB(255, 128, 0)},
    {"ff80c0", RGB(255, 128, 192)},
    {"#00FF00", RGB(0, 255, 0)},
    {"008000", RGB(0, 128, 0)},  // all digits, yet six of them:
                                 // hexadecimal, not a number
    {"#000000", RGB(0, 0, 0)},
    {"red", RGB(255, 0, 0)},
    {"RED", RGB(255, 0, 0)},
    {"Gray", RGB(191, 191, 191)},
    {"grey", RGB(191, 191, 191)},
    {"aqua", RGB(0, 191, 191)},
    {"indigo", RGB(0, 127, 255)},
    {"F00", std::nullopt},
    {"#F00", std::nullopt},
    {"GG0000", std::nullopt},
    {"FF00001", std::nullopt},
    {"##FF0000", std::nullopt},
    {"#FF 0000", std::nullopt},
    {"pink", std::nullopt},
    {"reddish", std::nullopt},
};

TEST(ColorSyntax, TheColourOptionsTakeEveryColourText) {
  using Field = ColorValue BatchOptions::*;
  for (const Case& c : kCases) {
    for (const std::string option : {"--start-color", "--end-color", "--nodata-color"}) {
      SCOPED_TRACE(option + " " + c.text);
      if (!c.want) {
        try {
          ParseBatchOptions({option, c.text, "d"});
          ADD_FAILURE() << "taken";
        } catch (const UsageError& e) {
          EXPECT_NE(std::string(e.what()).find(option + ": '" + c.text +
                                               "' is not a colour; give six hexadecimal digits "
                                               "RRGGBB (or #RRGGBB), such as FF0000, or a colour "
                                               "name: white, black, red,"),
                    std::string::npos)
              << e.what();
        }
        continue;
      }
      const BatchOptions o = ParseBatchOptions({option, c.text, "d"});
      if (option == "--nodata-color") {
        EXPECT_EQ(o.no_data_color, c.want);
      } else {
        const Field field =
            option == "--start-color" ? &BatchOptions::start_color : &BatchOptions::end_color;
        EXPECT_EQ(o.*field, *c.want);
      }
    }
  }
}

TEST(ColorSyntax, ColourFilesTakeEveryColourTextWithOrWithoutAnAlpha) {
  for (const Case& c : kCases) {
    for (const char* format : {"0 %s\n", "0 %s 128\n", "nv %s\n1 0 0 0\n", "0,%s\n",
                               "INTERPOLATION:DISCRETE\n0,%s,255\n"}) {
      std::string text = format;
      text.replace(text.find("%s"), 2, c.text);
      SCOPED_TRACE(text);
      if (!c.want) {
        EXPECT_THROW(ColorFile::Parse(text, "c"), ColorFileError);
        continue;
      }
      const ColorFile file = ColorFile::Parse(text, "c");
      const bool alpha = text.find(" 128") != std::string::npos;
      const ColorValue want =
          alpha ? RGBA(GetRValue(*c.want), GetGValue(*c.want), GetBValue(*c.want), 128) : *c.want;
      if (text.starts_with("nv")) {
        EXPECT_EQ(file.no_data(), want);
      } else {
        ASSERT_EQ(file.entries().size(), 1u);
        EXPECT_EQ(file.entries()[0].color, want);
      }
    }
  }
}

TEST(ColorSyntax, SixDigitsBesideMoreNumbersAreChannels) {
  // Three numbers or more after the value are red, green, blue and maybe alpha, as gdaldem reads
  // them: 000100 is the red channel 100 there.
  const ColorFile file = ColorFile::Parse("0 000100 128 5\n1 000100 128 5 200\n", "c");
  ASSERT_EQ(file.entries().size(), 2u);
  EXPECT_EQ(file.entries()[0].color, RGB(100, 128, 5));
  EXPECT_EQ(file.entries()[1].color, RGBA(100, 128, 5, 200));
  EXPECT_THROW(ColorFile::Parse("0 008000 128 5\n", "c"), ColorFileError);  // red 8000
}

}  // namespace
}  // namespace tavrel
