#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gallery/gallery.h"

namespace tavrel {

// The texts of a folder's page, made from what the gallery found; nothing is read or written.

// The last line of every page the gallery writes: an existing page without it is not Tavrel's.
inline constexpr std::string_view kPageMark = "<!-- written by tavrel-batch --gallery -->\n";

// One card of the page: a grid and what the gallery made for it.
struct PageEntry {
  const GalleryGrid* grid = nullptr;
  std::string size;       // "1380 x 1450, int16", or empty when the header does not read
  std::string note;       // why the picture, thumbnail or values are missing, or empty
  int picture_width = 0;  // of its PNG, 0 when it has none that reads
  int picture_height = 0;
  std::string thumbnail;  // file name in the assets folder, or empty
  std::string values;     // file name in the assets folder, or empty
  std::string units;      // the header's value units
};

// Another folder's page, as a link: its name and the URL from this page to it.
struct PageLink {
  std::string name;
  std::string url;  // empty for this page itself
};

// The page itself: the folder's name as its title, the policy that lets it load nothing but
// its own files, its style and scripts; the page's content is built by them from the list.
std::string PageHtml(std::string_view folder);

// The common colour bar of a folder's page: its colours from the range's low end to its high end
// as the pictures' bar spaces them (by the stretch), and its ticks, each at its place along the
// bar (0 at the low end, 1 at the high end) with its label, as the pictures' bar chooses them
// (NiceTicks, TickLabels). Empty when each grid has its own range.
struct PageBar {
  std::vector<std::string> colors;  // "#RRGGBB"
  struct Tick {
    double at = 0;
    std::string label;
  };
  std::vector<Tick> ticks;
};

// The list script, `tavrelList({...});` (kListCall, a JSON object for the page,
// JsonFor::kPage): the folder, its range and colour bar with its title and units line (the
// units when the title does not hold them, as the pictures' bar), the links to other pages and
// to the folder's films, and every card.
inline constexpr std::string_view kListCall = "tavrelList(";
std::string ListScript(const GalleryFolder& folder, const std::vector<PageEntry>& entries,
                       const std::vector<PageLink>& links, const PageBar& bar);

// A range in the steps of `scale` as the page shows it: "-0.5 to 2.25".
std::string RangeText(const ValueRange& range, const ValueScale& scale);

}  // namespace tavrel
