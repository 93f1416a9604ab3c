/*
 * Finds the headers of a folder and reads from them its grids' names, descriptions and common
 * range. ScanFolder goes from headers to grids: it keeps the .doc names, folds them with
 * FoldHeaders and derives each grid's name from its header's. DescribeGrid goes the other way,
 * from one grid's path to the header that describes it. Both accept the extension in any mix of
 * cases.
 */
#include "batch/header_scan.h"

#include <algorithm>

#include "platform/errors.h"
#include "platform/file_system.h"

namespace tavrel {

namespace {

bool EndsWithDocIgnoringCase(const std::string& name) {
  const std::size_t n = name.size();
  // The length test must come first, as the indexes count back from the end. For these letters,
  // setting 0x20 matches just the two cases: 'D' 0x44 and 'd' 0x64.
  return n >= 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'd' &&
         (name[n - 2] | 0x20) == 'o' && (name[n - 1] | 0x20) == 'c';
}

std::vector<std::string> KeepHeaders(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& name) { return !EndsWithDocIgnoringCase(name); });
  return names;
}

}  // namespace

std::vector<std::string> FindHeaderFiles(const std::string& folder) {
  return KeepHeaders(TryReadFolder(folder).value_or(std::vector<std::string>{}));
}

// Entry i of the result's grids belongs to names[i]. The first header that fails ends the fold
// with a HeaderError naming it, and no partial result is returned.
HeaderFold FoldHeaders(const std::string& folder, const std::vector<std::string>& names) {
  HeaderFold fold;
  fold.grids.reserve(names.size());
  for (const std::string& name : names) {
    HeaderInfo header;
    try {
      header = ReadHeader(JoinPath(folder, name));
    } catch (const IoError& error) {
      throw HeaderError(name, error.what());
    } catch (const ConvertError& error) {
      throw HeaderError(name, error.what());
    }
    // Added before the usable test: a header left out of the range still needs its entry, or later
    // descriptions would shift onto the wrong grids.
    fold.grids.push_back(header.grid);
    if (!header.usable) continue;
    // Two separate tests, as one header can move both ends: 3..5 followed by 1..9 gives 1..9.
    if (header.range.min < fold.range.min) fold.range.min = header.range.min;
    if (header.range.max > fold.range.max) fold.range.max = header.range.max;
  }
  return fold;
}

std::optional<FolderScan> ScanFolder(const std::string& folder) {
  const std::vector<std::string> headers = KeepHeaders(ReadFolder(folder));
  if (headers.empty()) return std::nullopt;
  HeaderFold fold = FoldHeaders(folder, headers);
  FolderScan scan;
  scan.range = fold.range;
  scan.descriptions = std::move(fold.grids);
  scan.grids.reserve(headers.size());
  // Same order as the descriptions, so the two lists share their indexes.
  for (const std::string& header : headers) scan.grids.push_back(ChangeFileExt(header, ".img"));
  return scan;
}

GridDescription DescribeGrid(const std::string& grid_path) {
  const std::string header = ChangeFileExt(grid_path, ".doc");
  if (FileExists(header)) return ReadHeader(header).grid;
  if (const std::string upper = ChangeFileExt(grid_path, ".DOC"); FileExists(upper)) {
    return ReadHeader(upper).grid;
  }
  // Step 1 takes headers whatever the case of ".doc": find the one this grid came from.
  const std::size_t slash = header.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : header.substr(0, slash);
  const std::string name = slash == std::string::npos ? header : header.substr(slash + 1);
  const std::string stem = name.substr(0, name.size() - 4);
  for (const std::string& entry : FindHeaderFiles(folder)) {
    // Equal length and stem leave only the extension's case to differ: for a.img this finds a.Doc
    // but not ab.doc. The stem itself must match exactly.
    if (entry.size() == name.size() && entry.compare(0, stem.size(), stem) == 0) {
      return ReadHeader(JoinPath(folder, entry)).grid;
    }
  }
  return GridDescription{};
}

}  // namespace tavrel
