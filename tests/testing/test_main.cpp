#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

// Every test executable runs with a GUI application object (fonts need one) on the offscreen
// platform, so no test needs a display.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
