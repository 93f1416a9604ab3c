#include <gtest/gtest.h>

#include <string>

#include "draw/bitmap.h"
#include "draw/painter.h"
#include "platform/errors.h"

// This program has no drawing module beside it (nor a GUI application): the text the legend's
// own face draws is drawn, and any other fails with what is missing.
namespace tavrel {
namespace {

std::string Failure(void (*draw)()) {
  try {
    draw();
  } catch (const ConvertError& error) {
    return error.what();
  }
  return "nothing failed";
}

TEST(MissingDrawModule, TextBeyondTheLegendsFaceFailsSayingWhatIsMissing) {
  Bitmap bitmap(80, 12);
  bitmap.canvas().TextOut(0, 0, "Local min:");
  EXPECT_EQ(bitmap.PixelAt(0, 0), kWhite);
  EXPECT_FALSE(DrawModuleLoaded());
  const std::string why =
      "colour bars, frame labels and text beyond the legend's own face need Qt's drawing module, "
      "which could not be loaded: tavrel-draw.so is not installed beside the program";
  EXPECT_EQ(Failure([] {
              Bitmap other(80, 12);
              other.canvas().TextOut(0, 0, "H\xC3\xB6he");
            }),
            why);
  EXPECT_EQ(Failure([] { Font(FontFace::kBar, 12); }), why);
  EXPECT_EQ(Failure(LoadDrawModule), why);
  EXPECT_FALSE(DrawModuleLoaded());
}

}  // namespace
}  // namespace tavrel
