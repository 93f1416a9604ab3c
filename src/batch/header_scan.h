#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/grid_header.h"
#include "platform/path.h"
#include "render/grid.h"
#include "render/value_range.h"

namespace tavrel {

// The entries of `folder` whose names end in ".doc" in any case, files, folders and hidden
// entries alike, in the order the folder yields them. Empty when the folder cannot be read.
std::vector<std::string> FindHeaderFiles(const std::string& folder);

// The common range starts here: a header must go below or above it to change it.
inline constexpr std::int32_t kStartMin = 9999;
inline constexpr std::int32_t kStartMax = -9999;

// A header that stopped a scan: its name and the error's own message.
class HeaderError : public std::runtime_error {
 public:
  HeaderError(std::string header, const std::string& message)
      : std::runtime_error(message), header_(std::move(header)) {}
  const std::string& header() const { return header_; }

 private:
  std::string header_;
};

// What Step 1 finds in headers: their common range and what each says of its grid.
struct HeaderFold {
  ValueRange range{kStartMin, kStartMax};
  std::vector<GridDescription> grids;  // one per header, in order
};

// Step 1's fold, for the window and the command line alike: the common range of the usable
// headers `names` of `folder` (strictly smaller minima, strictly larger maxima), starting from
// kStartMin and kStartMax, read by ReadHeader. Throws HeaderError, with the message of the
// IoError or ConvertError, at the first header that fails.
HeaderFold FoldHeaders(const std::string& folder, const std::vector<std::string>& names);

// What Step 1 finds in a folder.
struct FolderScan {
  std::vector<std::string> grids;  // the ".img" name of every header, in the folder's order
  std::vector<GridDescription> descriptions;  // what each grid's header says of it
  ValueRange range{kStartMin, kStartMax};
};

// The description of the grid at `grid_path`, from its header (the grid's name with ".doc" in
// any case, as Step 1 found it); the standard grid when no header is found. Throws as
// ReadHeader.
GridDescription DescribeGrid(const std::string& grid_path);

// Step 1 for the command line: the folder's headers, folded. Empty when the folder holds no
// header. Throws IoError when the folder itself cannot be read (the window counts that as a
// folder without headers), and HeaderError as FoldHeaders; the folder is only read.
std::optional<FolderScan> ScanFolder(const std::string& folder);

}  // namespace tavrel
