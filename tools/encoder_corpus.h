#pragma once

#include <optional>
#include <string>
#include <vector>

#include "grid/header_scan.h"
#include "render/render_settings.h"

namespace tavrel::tools {

// The pictures the PNG encoder's modes are measured and held to their sizes on, shared by the
// encoder's benchmarks and tests: real terrain from tools/real_terrain.py (a model resampled to
// the standard size bilinearly and by nearest cell, at its own size, in crops, through the
// default ramp and named ones, with shaded relief), a coarse topography, noisy sample grids, a
// class map, real terrain as low land of few colours, smooth synthetic hills, and simple
// pictures (constant, tiny, gradients) on which the small mode must not be larger than the
// default (the fast mode holds its share). Each is one grid in a folder of its own, painted as
// tavrel-batch paints it with the entry's options.
struct CorpusEntry {
  std::string name;
  std::string folder;  // holds the one grid
  std::string ramp;    // a named ramp; empty: the default red to green
  bool hillshade = false;
  bool transparent = false;  // no data transparent, no legend (an alpha channel)
  bool standard = false;     // a grid of the standard size
  bool simple = false;       // a simple picture: small never larger, no small size target
  int fast_percent = 125;    // the largest share of the default's bytes a fast file may take
  int small_percent = 93;    // and a small file

  // The tavrel-batch options that paint it so.
  std::vector<std::string> Options() const;
};

// Writes the corpus's grids below `folder` (created). Needs /usr/bin/python3 with numpy and
// matplotlib's sample data for the real models: without them returns nothing and says why in
// `why`. Throws std::runtime_error when a file cannot be written.
std::vector<CorpusEntry> WriteEncoderCorpus(const std::string& folder, std::string* why);

// What tavrel-batch paints the entry's grid with, over the range its header gives (`scan`).
RenderSettings CorpusSettings(const CorpusEntry& entry, const FolderScan& scan);

// An entry's picture as tavrel-batch paints it: its rows of the platform's pixels, top first.
struct CorpusPicture {
  int width = 0;
  int height = 0;
  bool alpha = false;
  std::vector<Pixel> pixels;
  const Pixel* Row(int y) const { return pixels.data() + std::size_t(y) * std::size_t(width); }
};
// Throws std::runtime_error when the grid cannot be read. REQUIRES: a QGuiApplication.
CorpusPicture PaintCorpusEntry(const CorpusEntry& entry);

}  // namespace tavrel::tools
