#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

#include "draw/painter.h"

// Benchmarks run with a GUI application object on the offscreen platform and the build's drawing
// module, as the tests do.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  tavrel::SetDrawModuleForTesting(TAVREL_DRAW_MODULE);
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
