// make_sample_grids FOLDER [COUNT] [options]: writes COUNT (default 3) sample grids with their
// headers, named terrain_01.img/.doc and so on, into FOLDER (created if missing). Without
// options they are standard grids; the options describe other kinds:
//   --size WxH                 columns x rows
//   --type byte|integer|real   sample type
//   --byte-order little|big
//   --ascii                    samples as decimal numbers, one row a line
//   --flag N|none              the no-data value, or none
//   --extent MINX,MAXX,MINY,MAXY   the map extent
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "sample_grid.h"

namespace {

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr,
               "make_sample_grids: %s\nusage: make_sample_grids FOLDER [COUNT] [--size WxH] "
               "[--type byte|integer|real] [--byte-order little|big] [--ascii] [--flag N|none] "
               "[--extent MINX,MAXX,MINY,MAXY]\n",
               problem);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrel;
  std::string folder;
  int count = 3;
  bool count_given = false;
  GridDescription grid;
  bool flag_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage((arg + " needs a value").c_str());
      return argv[++i];
    };
    if (arg == "--size") {
      int w = 0, h = 0;
      if (std::sscanf(value().c_str(), "%dx%d", &w, &h) != 2 || w < 1 || h < 1) Usage("bad --size");
      grid.format.width = w;
      grid.format.height = h;
    } else if (arg == "--type") {
      const std::string t = value();
      if (t == "byte") {
        grid.format.sample_type = SampleType::kUInt8;
      } else if (t == "integer") {
        grid.format.sample_type = SampleType::kInt16;
      } else if (t == "real") {
        grid.format.sample_type = SampleType::kFloat32;
      } else {
        Usage("bad --type");
      }
    } else if (arg == "--byte-order") {
      const std::string o = value();
      if (o != "little" && o != "big") Usage("bad --byte-order");
      grid.format.byte_order = o == "big" ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian;
    } else if (arg == "--ascii") {
      grid.format.storage = SampleStorage::kAscii;
    } else if (arg == "--flag") {
      const std::string f = value();
      flag_given = true;
      if (f == "none") {
        grid.format.no_data.reset();
      } else {
        grid.format.no_data = std::atof(f.c_str());
      }
    } else if (arg == "--extent") {
      MapExtent e;
      if (std::sscanf(value().c_str(), "%lf,%lf,%lf,%lf", &e.min_x, &e.max_x, &e.min_y, &e.max_y) !=
          4) {
        Usage("bad --extent");
      }
      grid.extent = e;
    } else if (arg.starts_with("-")) {
      // An option this tool does not know (--help included) is never taken for a folder.
      Usage(("unknown option " + arg).c_str());
    } else if (folder.empty()) {
      folder = arg;
    } else if (!count_given) {
      count = std::atoi(arg.c_str());
      count_given = true;
    } else {
      Usage(("unexpected " + arg).c_str());
    }
  }
  if (folder.empty()) Usage("no FOLDER given");
  if (count < 1 || count > 9999) Usage("COUNT must be 1 to 9999");
  // Byte grids mark no data with 255 unless told otherwise.
  if (!flag_given && grid.format.sample_type == SampleType::kUInt8) grid.format.no_data = 255;
  const bool standard = argc <= 3;
  try {
    std::filesystem::create_directories(folder);
    for (int i = 1; i <= count; ++i) {
      char stem[32];
      std::snprintf(stem, sizeof stem, "terrain_%02d", i);
      if (standard) {
        tools::WriteSampleGrid(folder, stem, i);
      } else {
        tools::WriteSampleGrid(folder, stem, i, grid);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample_grids: %s\n", e.what());
    return 1;
  }
  return 0;
}
