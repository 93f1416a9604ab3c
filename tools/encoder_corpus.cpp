#include "encoder_corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/locked_file.h"
#include "render/grid_renderer.h"
#include "render/named_ramps.h"
#include "sample_grid.h"

namespace tavrel::tools {

namespace {

// A grid of whole metres held in memory, top row first.
struct Cells {
  int width = 0;
  int height = 0;
  std::vector<std::int16_t> v;
  std::int16_t& at(int x, int y) { return v[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
  std::int16_t at(int x, int y) const {
    return v[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  }
};

Cells Blank(int width, int height) {
  return {width, height, std::vector<std::int16_t>(std::size_t(width) * std::size_t(height))};
}

// Writes `cells` as `folder`/`name`.img with a header naming its size and range.
void WriteCells(const std::string& folder, const std::string& name, const Cells& cells) {
  std::filesystem::create_directories(folder);
  const auto [low, high] = std::minmax_element(cells.v.begin(), cells.v.end());
  std::ofstream img(folder + "/" + name + ".img", std::ios::binary);
  img.write(reinterpret_cast<const char*>(cells.v.data()),
            static_cast<std::streamsize>(cells.v.size() * 2));
  std::ofstream doc(folder + "/" + name + ".doc", std::ios::binary);
  doc << "file format : IDRISI Raster A.1\r\ndata type   : integer\r\nfile type   : binary\r\n"
      << "columns     : " << cells.width << "\r\nrows        : " << cells.height << "\r\n"
      << "min. value  : " << *low << "\r\nmax. value  : " << *high << "\r\n";
  if (!img || !doc) throw std::runtime_error("cannot write " + folder + "/" + name);
}

Cells ReadCells(const std::string& path, int width, int height) {
  Cells cells = Blank(width, height);
  std::ifstream(path, std::ios::binary)
      .read(reinterpret_cast<char*>(cells.v.data()),
            static_cast<std::streamsize>(cells.v.size() * 2));
  return cells;
}

Cells Crop(const Cells& from, int left, int top, int width, int height) {
  Cells cells = Blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) cells.at(x, y) = from.at(left + x, top + y);
  }
  return cells;
}

// tools/real_terrain.py's model written as `folder`/`name`; false when it cannot be made.
bool RealTerrain(const std::string& folder, const std::string& name, const std::string& args,
                 std::string* why) {
  const std::string command = std::string("/usr/bin/python3 ") + TAVREL_SOURCE_DIR +
                              "/tools/real_terrain.py '" + folder + "' " + name + " " + args +
                              " >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0) return true;
  if (why) *why = "tools/real_terrain.py could not write " + name + " (numpy, matplotlib's data?)";
  return false;
}

}  // namespace

std::vector<std::string> CorpusEntry::Options() const {
  std::vector<std::string> options;
  if (!ramp.empty()) options.insert(options.end(), {"--ramp", ramp});
  if (hillshade) options.push_back("--hillshade");
  if (transparent)
    options.insert(options.end(), {"--nodata-color", "transparent", "--legend", "none"});
  return options;
}

std::vector<CorpusEntry> WriteEncoderCorpus(const std::string& folder, std::string* why) {
  const int w = kStandardGrid.width;
  const int h = kStandardGrid.height;
  const std::string size = "--size " + std::to_string(w) + " " + std::to_string(h);
  const std::string models = folder + "/models";
  if (!RealTerrain(models, "real", size, why) || !RealTerrain(models, "native", "", why) ||
      !RealTerrain(models, "nearest", size + " --nearest", why) ||
      !RealTerrain(models, "topography", "--model topobathy " + size, why) ||
      !RealTerrain(models, "blocks", "--model topobathy --nearest " + size, why)) {
    return {};
  }
  std::vector<CorpusEntry> corpus;
  const auto Entry = [](const char* name, const char* ramp, bool standard, bool hillshade = false) {
    CorpusEntry entry;
    entry.name = name;
    entry.ramp = ramp;
    entry.standard = standard;
    entry.hillshade = hillshade;
    return entry;
  };
  // An entry of a grid in a folder of its own named after it; `from` a model's file stem.
  const auto add = [&](CorpusEntry entry, const std::string& from = {}) {
    entry.folder = folder + "/" + entry.name;
    std::filesystem::create_directories(entry.folder);
    if (!from.empty()) {
      for (const char* ext : {".img", ".doc"}) {
        std::filesystem::copy_file(models + "/" + from + ext, entry.folder + "/" + from + ext,
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
    corpus.push_back(entry);
    return corpus.back().folder;
  };
  // Real terrain at the standard size through the default ramp and named ones, shaded.
  add(Entry("real", "", true), "real");
  add(Entry("real-viridis", "viridis", true), "real");
  add(Entry("real-gray", "gray", true), "real");
  add(Entry("real-magma", "magma", true), "real");
  add(Entry("real-shaded", "", true, true), "real");
  // The model at its own size (403 x 344 cells) and crops of it at the standard size.
  add(Entry("native", "", false), "native");
  // Through viridis and shaded, the model at its own size stays at 0.96 and 0.97 times the
  // default's bytes in the small mode: only its ways tried on the whole picture at libdeflate's
  // strongest level bring the first to 0.925 (the second to 0.966), a rule worth 0.07 % of the
  // corpus's bytes for a fifth of the small mode's time on it, which did not earn its place.
  add(Entry("native-viridis", "viridis", false), "native");
  corpus.back().small_percent = 97;
  add(Entry("native-shaded", "", false, true), "native");
  corpus.back().small_percent = 98;
  const Cells real = ReadCells(models + "/real.img", w, h);
  WriteCells(add(Entry("crop-west", "", false)), "crop", Crop(real, 0, 300, 600, 500));
  WriteCells(add(Entry("crop-strip", "viridis", false)), "strip", Crop(real, 0, 1100, w, 240));
  WriteCells(add(Entry("crop-gray", "gray", false)), "crop", Crop(real, 800, 100, 500, 700));
  // Real terrain resampled by nearest cell, and a coarse topography, bilinearly and so.
  add(Entry("nearest", "", true), "nearest");
  add(Entry("nearest-viridis", "viridis", true), "nearest");
  add(Entry("topography", "", true), "topography");
  add(Entry("blocks", "", true), "blocks");
  // Real terrain with striping between its rows, as swath-scanned data show it: each row off
  // by up to 12 m, so that a row tells more of its own next cell than of the row above.
  Cells striped = real;
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    seed = seed * 1103515245u + 12345u;
    const int offset = static_cast<int>(seed >> 16) % 25 - 12;
    for (int x = 0; x < w; ++x)
      striped.at(x, y) = static_cast<std::int16_t>(striped.at(x, y) + offset);
  }
  WriteCells(add(Entry("striped", "viridis", true)), "striped", striped);
  // Noisy samples.
  WriteSampleGrid(add(Entry("sample", "", true)), "terrain_01", 1);
  WriteSampleGrid(add(Entry("sample-viridis", "viridis", true)), "terrain_02", 2);
  // A class map: six values in blocks of uneven sizes, as a land-cover grid looks.
  Cells classes = Blank(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto block = static_cast<std::uint32_t>((x + y / 3) / 53 * 7919 + y / 41 * 104729);
      classes.at(x, y) = static_cast<std::int16_t>(1 + (block * 2654435761u >> 16) % 6);
    }
  }
  WriteCells(add(Entry("classes", "", true)), "classes", classes);
  // The real model as low land: its 840 m of relief brought down to 42 values, a few dozen
  // colours in wide smooth areas.
  Cells low = real;
  for (std::int16_t& v : low.v) v = static_cast<std::int16_t>((v - 236) / 20);
  WriteCells(add(Entry("lowland", "", true)), "lowland", low);
  // Smooth synthetic hills, which through a named ramp lie in wide bands of one colour.
  Cells hills = Blank(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      hills.at(x, y) = static_cast<std::int16_t>(
          std::lround(800 + 300 * std::sin(x / 170.0) * std::cos(y / 230.0) +
                      150 * std::sin((x + 2 * y) / 97.0) + 0.2 * x - 0.1 * y));
    }
  }
  WriteCells(add(Entry("hills", "", true)), "hills", hills);
  WriteCells(add(Entry("hills-viridis", "viridis", true)), "hills", hills);
  // Simple pictures, on which the small mode must not be larger than the default's.
  const auto simple = [&](const std::string& name, int width, int height, auto value,
                          CorpusEntry entry = {}) {
    Cells cells = Blank(width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) cells.at(x, y) = static_cast<std::int16_t>(value(x, y));
    }
    entry.name = name;
    entry.simple = true;
    entry.small_percent = 100;
    WriteCells(add(entry), name, cells);
  };
  CorpusEntry clear;
  clear.transparent = true;
  simple("constant", 403, 344, [](int, int) { return 100; });
  simple("tiny", 3, 2, [](int x, int y) { return 1 + x + 3 * y; });
  simple(
      "across-gray", 403, 344, [](int x, int) { return 2 * x; }, Entry("", "gray", false));
  // The fast mode gives its 256 greys a palette, whose chunk costs more than the indices save
  // on a picture of so little data: 1.29 times the default's bytes.
  corpus.back().fast_percent = 130;
  simple(
      "down-clear", 403, 344, [](int, int y) { return 2 * y; }, clear);
  simple("wide-across", w, h, [](int x, int) { return x; });
  return corpus;
}

RenderSettings CorpusSettings(const CorpusEntry& entry, const FolderScan& scan) {
  RenderSettings settings;
  settings.range = scan.range;
  if (entry.ramp.empty()) {
    settings.ramp = LinearRamp{{255, 0, 0, 0, 128, 0}};
  } else {
    settings.ramp = TableRamp{FindNamedRamp(entry.ramp)};
  }
  if (entry.hillshade) settings.shade = ShadeOptions{};
  if (entry.transparent) {
    settings.no_data = kTransparent;
    settings.legend = LegendStyle::kNone;
  }
  return settings;
}

CorpusPicture PaintCorpusEntry(const CorpusEntry& entry) {
  const std::optional<FolderScan> scan = ScanFolder(entry.folder);
  if (!scan || scan->grids.empty()) throw std::runtime_error("no grid in " + entry.folder);
  const FoundGrid& grid = scan->grids[0];
  const LockedFile file = LockedFile::Open(entry.folder + "/" + grid.name);
  const GridData data = GridData::Read(file, grid.description.format);
  const RenderedGrid rendered = RenderGrid(data.view(), CorpusSettings(entry, *scan),
                                           grid.description.extent, grid.description.units);
  Bitmap& image = *rendered.image();
  CorpusPicture picture{image.width(), image.height(), rendered.alpha, {}};
  for (int y = 0; y < image.height(); ++y) {
    const Pixel* row = image.ScanLine(y);
    picture.pixels.insert(picture.pixels.end(), row, row + image.width());
  }
  return picture;
}

}  // namespace tavrel::tools
