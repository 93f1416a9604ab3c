#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

// Benchmarks run with a GUI application object on the offscreen platform, as the tests do.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
