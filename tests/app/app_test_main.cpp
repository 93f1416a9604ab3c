#include <gtest/gtest.h>

#include <cstdlib>

#include "app/tapplication.h"
#include "draw/painter.h"
#include "png/png_binding.h"

// Window tests run in-process on Qt's offscreen platform, with the program's application
// object and the PNG library bound as at start-up, and the build's drawing module.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tavrel::TApplication app(argc, argv);
  tavrel::SetDrawModuleForTesting(TAVREL_DRAW_MODULE);
  ::testing::InitGoogleTest(&argc, argv);
  if (!tavrel::LoadPngLibrary(tavrel::kPngLibraryName)) return 1;
  const int result = RUN_ALL_TESTS();
  tavrel::FreePngLibrary();
  return result;
}
