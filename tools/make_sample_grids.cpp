// make_sample_grids FOLDER [COUNT]: writes COUNT (default 3) sample grids with their headers,
// named terrain_01.img/.doc and so on, into FOLDER (created if missing).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "sample_grid.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_sample_grids FOLDER [COUNT]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = argc == 3 ? std::atoi(argv[2]) : 3;
  if (count < 1 || count > 9999) {
    std::fprintf(stderr, "make_sample_grids: COUNT must be 1 to 9999\n");
    return 2;
  }
  try {
    std::filesystem::create_directories(folder);
    for (int i = 1; i <= count; ++i) {
      char stem[32];
      std::snprintf(stem, sizeof stem, "terrain_%02d", i);
      tavrel::tools::WriteSampleGrid(folder, stem, i);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample_grids: %s\n", e.what());
    return 1;
  }
  return 0;
}
