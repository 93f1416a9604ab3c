#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "draw/painter.h"

// Every test executable runs with a GUI application object (Qt's fonts and images serve tests as
// oracles) on the offscreen platform, so no test needs a display; the drawing module is the
// build's, since a test program does not sit beside it.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  tavrel::SetDrawModuleForTesting(TAVREL_DRAW_MODULE);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
