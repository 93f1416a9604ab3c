#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "grid/grid_header.h"
#include "grid/value_range.h"
#include "platform/errors.h"
#include "platform/path.h"

namespace tavrel {

// What Step 1 says of a folder without a header, in the window and on the command line.
inline constexpr const char* kNoHeaderMessage = "Could not find any .DOC file";

// Which names are headers: the window's ".doc" (describing ".img" grids), or tavrel-batch's
// ".doc" and ".rdc" (describing ".rst" grids, the pair GDAL's RST driver writes).
enum class HeaderNames { kDoc, kDocAndRdc };

// The entries of `folder` whose names end in a header's extension in any case (".doc", and
// ".rdc" with kDocAndRdc), files, folders and hidden entries alike, in the order the folder
// yields them. Empty when the folder cannot be read.
std::vector<std::string> FindHeaderFiles(const std::string& folder,
                                         HeaderNames names = HeaderNames::kDoc);

// The extension of the header that describes the grid `grid_name`: ".rdc" for a name ending in
// ".rst" in any case, else ".doc".
std::string HeaderExtensionOf(const std::string& grid_name);

// A header left out because another header names the same grid.
struct LeftOutHeader {
  std::string header;  // the one left out
  std::string taken;   // the one that describes the grid
  std::string grid;
};

// The grids of a folder, found from the names of its entries (`entries`, in the folder's order)
// as Step 1 finds them in both programs.
struct FolderGrids {
  std::vector<std::string> headers;  // one per grid, in the folder's order
  std::vector<std::string> grids;    // the grid of each header
  std::vector<LeftOutHeader> left_out;
};

// Every header (a name ending in ".doc" in any case) names the grid of the same name with
// ".img" (and with kDocAndRdc, every ".rdc" the grid with ".rst"). Of headers whose names differ
// only in the case of ".doc", one describes the grid: the one ending in ".doc", else ".DOC",
// else the first in byte order; the others are left out. A grid's name is taken in the same way
// among the entries whose names are the header's with ".img" in any case; with none, it is the
// header's name with ".img". ".rdc" and ".rst" go by the same rules.
FolderGrids FindGrids(const std::vector<std::string>& entries,
                      HeaderNames names = HeaderNames::kDoc);

// How a left-out header is told: "'g.DOC' is left out: g.img is described by 'g.doc'".
std::string LeftOutText(const LeftOutHeader& left_out);

// The common range of a folder without a usable header. With one, the range starts from the
// first usable header's own.
inline constexpr std::int32_t kStartMin = 9999;
inline constexpr std::int32_t kStartMax = -9999;

// A header error as both programs tell it: the header's path in `folder`, then the message as
// the window's error box words it ("/data/a.doc: 'x' is not a valid integer value.").
std::string HeaderErrorText(const std::string& folder, const HeaderError& error);

// What Step 1 finds in headers: their common range and what each says of its grid.
struct HeaderFold {
  ValueRange range{kStartMin, kStartMax};
  std::vector<GridDescription> grids;  // one per header, in order
};

// Step 1's fold, for the window and the command line alike: the common range of the usable
// headers `names` of `folder` (the first one's own, then strictly smaller minima and strictly
// larger maxima; kStartMin and kStartMax without one), read by ReadHeader: the window's, in
// whole values. Throws HeaderError, with the message of the IoError or ConvertError, at the
// first header that fails, and for a real header whose whole values leave 32 bits (the window
// paints whole values).
HeaderFold FoldHeaders(const std::string& folder, const std::vector<std::string>& names);

// A grid Step 1 found: its name in its folder and what its header says of it.
struct FoundGrid {
  std::string name;
  GridDescription description;
};

// A header whose value lines give no range, and why.
struct UnusedHeader {
  std::string header;
  std::string why;             // as CheckedHeader says it
  bool lenient_reads = false;  // as CheckedHeader says it
  bool refused = false;        // its grid is refused (GridDescription::refusal)
};

// The headers `unused` named with why, for a note: "'b.doc' has no 'min. value  : ' line;
// 'c.doc' has ...", with a word on --lenient-headers when it would read some of them and
// `lenient` is false.
std::string UnusedHeadersText(const std::vector<UnusedHeader>& unused, bool lenient);

// What Step 1 finds in a folder.
struct FolderScan {
  std::vector<FoundGrid> grids;            // every grid FindGrids finds, in the folder's order
  ValueRange range{kStartMin, kStartMax};  // folded over the headers that describe grids
  RealRange values{kStartMin, kStartMax};  // the same, a real header's decimals kept
  std::vector<LeftOutHeader> left_out;
  int usable = 0;                    // headers that gave the range
  std::vector<UnusedHeader> unused;  // the others, in the folder's order
};

// The header of the grid at `grid_path`: the grid's name with ".doc" in any case, chosen as
// FindGrids chooses it; empty when there is none.
std::optional<std::string> GridHeaderPath(const std::string& grid_path);

// The description of the grid at `grid_path`, from its header (GridHeaderPath); the standard
// grid when no header is found. Throws as ReadHeader.
GridDescription DescribeGrid(const std::string& grid_path);

// Step 1 for the command line: the folder's headers (".doc" and ".rdc", FindGrids with
// kDocAndRdc) read by CheckHeader (leniently when `lenient`) and folded as FoldHeaders folds
// them; a header that is not usable is kept in `unused` with why, its grid listed all the same.
// Empty when the folder holds no header. Throws IoError when the folder itself cannot be read
// (the window counts that as a folder without headers), and HeaderError as FoldHeaders; the
// folder is only read. With `only` given, the grids of those names alone.
std::optional<FolderScan> ScanFolder(const std::string& folder, bool lenient = false,
                                     const std::vector<std::string>* only = nullptr);

}  // namespace tavrel
