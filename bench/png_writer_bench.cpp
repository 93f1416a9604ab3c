// SaveBitmapAsPng against libpng's bare encode of the same rows, in one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "bare_encode.h"
#include "png/png_binding.h"
#include "png/png_writer.h"
#include "sample_grid.h"

namespace tavrel::bench {
namespace {

// A colour-coded sample grid, painted green to brown with white where there is no data.
const Bitmap& ColorCodedImage() {
  // Painted once, on the first call, and kept for the life of the process, so both benchmarks
  // encode the same pixels and neither times the painting.
  static Bitmap* bitmap = [] {
    auto* b = new Bitmap(kStandardGrid.width, kStandardGrid.height);
    const auto grid = tools::MakeSampleGrid(1);
    // Cells without data compare as 32767, which keeps their marker value from being taken as the
    // lowest sample.
    const auto [lo, hi] = std::minmax_element(grid.begin(), grid.end(), [](auto a, auto c) {
      return (a == NoDataValue ? 32767 : a) < (c == NoDataValue ? 32767 : c);
    });
    const int min = *lo;
    const int span = std::max(1, *hi == NoDataValue ? 1 : *hi - min);
    for (int y = 0; y < b->height(); ++y) {
      Pixel* row = b->ScanLine(y);
      for (int x = 0; x < b->width(); ++x) {
        const int v = grid[static_cast<std::size_t>(y) * b->width() + x];
        // A cell without data is left at whatever colour the new bitmap started with.
        if (v == NoDataValue) continue;
        const int t = (v - min) * 255 / span;
        row[x] = PixelFromColor(RGB(40 + t * 3 / 4, 160 - t / 2, 40 + t / 4));
      }
    }
    return b;
  }();
  return *bitmap;
}

// The process id keeps runs going on side by side apart; the name keeps the two benchmarks' files
// apart.
std::string OutputPath(const char* name) {
  return "/tmp/tavrel-bench-" + std::to_string(::getpid()) + "-" + name + ".png";
}

void BM_BareLibpngEncode(benchmark::State& state) {
  const Bitmap& bitmap = ColorCodedImage();
  // The rows are converted before the loop, so the time covers the encoding and writing alone.
  const auto rgb = RgbRows(bitmap);
  const std::string out = OutputPath("bare");
  for (auto _ : state) {
    if (!BareEncode(out, rgb, bitmap.width(), bitmap.height())) state.SkipWithError("encode");
  }
  ::unlink(out.c_str());
}
BENCHMARK(BM_BareLibpngEncode)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_SaveBitmapAsPng(benchmark::State& state) {
  // The library has to be bound before the first save; on failure the benchmark ends here, before
  // anything is timed.
  if (!LoadPngLibrary(kPngLibraryName)) {
    state.SkipWithError("libpng not bound");
    return;
  }
  // Casting const away is legal because the shared bitmap was created as a non-const object. Its
  // pixels must stay unchanged, since the other benchmark reads them too.
  Bitmap& bitmap = const_cast<Bitmap&>(ColorCodedImage());
  const std::string out = OutputPath("writer");
  for (auto _ : state) {
    if (!SaveBitmapAsPng(out, bitmap.Handle(), bitmap.width(), bitmap.height(),
                         "https://tavrel.example.org/")) {
      state.SkipWithError("write");
    }
  }
  ::unlink(out.c_str());
  FreePngLibrary();
}
BENCHMARK(BM_SaveBitmapAsPng)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
}  // namespace tavrel::bench
