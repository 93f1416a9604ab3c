#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "grid/value_range.h"
#include "render/color_ramp.h"
#include "render/render_settings.h"
#include "render/stretch.h"

namespace tavrel {

// What became of a grid in the run a gallery is written after.
enum class GalleryStatus {
  kConverted,  // converted by this run
  kDone,       // its outputs were found current (--skip-done, or another slice's)
  kFailed,     // not converted; the message says why
};

struct GalleryGrid {
  std::string name;  // the grid file's name in its folder
  GalleryStatus status = GalleryStatus::kConverted;
  std::string message;              // why it failed, or a conversion's note
  std::optional<ValueRange> range;  // the range it was painted over
  ValueScale scale;                 // the range's steps
  // A band of a raster GDAL reads: its description, its values read through GDAL.
  std::optional<GridDescription> raster = {};
};

// One folder's page: its grids in the page's order and the folder's common colours.
struct GalleryFolder {
  std::string folder;  // the folder's path, as the run names it: where its grids are read
  // Where its pictures are and its page goes; empty: `folder` itself.
  std::string output;
  std::vector<GalleryGrid> grids;
  std::optional<ValueRange> range;  // the common range; empty when each grid has its own
  ValueScale scale;
  RampSpec ramp;
  Stretch stretch = Stretch::kLinear;
  LegendStyle legend = LegendStyle::kClassic;  // what the pictures carry
  // The common bar's title line and the units of its grids' values, as the pictures' own bar
  // takes them: the title with its "{units}" filled in (render/grid_renderer.h, LegendTitle),
  // and the value units the grids' headers name, empty when they differ.
  std::string title;
  std::string units;
  // The folder's films to link, by their names in it.
  std::vector<std::string> films;
};

// The names the gallery writes in a folder, and the only ones: the page, and the folder of its
// scripts, style, thumbnails and value files.
inline constexpr const char* kGalleryPage = "tavrel.html";
inline constexpr const char* kGalleryAssets = ".tavrel-gallery";
// The longer side of the page's thumbnails.
inline constexpr int kGalleryThumbnail = 240;

// What became of a folder's page.
struct GalleryOutcome {
  bool written = false;
  bool stopped = false;  // the stop came first: nothing of it was put in place
  std::string problem;   // why it was not written, when neither
};

// Writes the page of each folder (kGalleryPage beside the grids' pictures, in the folder's
// `output` or beside the grids, its files in kGalleryAssets there), each linking the others and
// the folder's films: a card per grid with a thumbnail of
// its map made by the thumbnail output's code from the grid's PNG (read a band of rows at a time,
// whatever its size; the pixels of the map alone, as the files written with the picture place it,
// PictureLayout, without the colour bar's margin or the classic legend), the grid's value file,
// the folder's colour bar with its ticks, title and units. A grid not failed whose PNG does not
// read fails its folder's page, naming the picture and why. Every file of a folder is staged and
// put in place together, with the list of the files the gallery wrote there
// (gallery/gallery_files.h); files of an earlier page that it names and this one does not write are
// removed. A page or gallery folder Tavrel did not make (a link, a page without its mark, a folder
// holding any file Tavrel cannot show it wrote) is left as it is and that folder gets no page.
// Another run writing the same folder's page is waited for. Once `stop` (asked before each grid's
// thumbnail and value file) says so, the folder in hand and those after it are left as they were.
// `jobs` threads make the files; nothing is thrown. REQUIRES: the PNG library is bound.
std::vector<GalleryOutcome> WriteGalleries(const std::vector<GalleryFolder>& folders, int jobs,
                                           const std::function<bool()>& stop = {});

}  // namespace tavrel
