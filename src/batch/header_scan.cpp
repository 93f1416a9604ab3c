#include "batch/header_scan.h"

#include <algorithm>

#include "batch/strict_int.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/text_file.h"

namespace tavrel {

namespace {

constexpr std::size_t kValueTextStart = 14;  // the 15th character

bool EndsWithDocIgnoringCase(const std::string& name) {
  const std::size_t n = name.size();
  return n >= 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'd' &&
         (name[n - 2] | 0x20) == 'o' && (name[n - 1] | 0x20) == 'c';
}

std::vector<std::string> KeepHeaders(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& name) { return !EndsWithDocIgnoringCase(name); });
  return names;
}

}  // namespace

bool ReadValueRange(const std::string& path, std::int32_t& min, std::int32_t& max) {
  TextReader file(path);
  bool found_min = false;
  bool found_max = false;
  std::string line;
  while (file.ReadLine(line)) {
    if (line.find(kMinKeyword) != std::string::npos) {
      line.erase(0, kValueTextStart);
      min = StrToInt(line);
      found_min = true;
    }
    // Tested on the line as the minimum test left it.
    if (line.find(kMaxKeyword) != std::string::npos) {
      line.erase(0, kValueTextStart);
      max = StrToInt(line);
      found_max = true;
    }
  }
  return found_min && found_max;
}

std::vector<std::string> FindHeaderFiles(const std::string& folder) {
  return KeepHeaders(TryReadFolder(folder).value_or(std::vector<std::string>{}));
}

ValueRange FoldHeaders(const std::string& folder, const std::vector<std::string>& names) {
  ValueRange range{kStartMin, kStartMax};
  for (const std::string& name : names) {
    std::int32_t min = 0;
    std::int32_t max = 0;
    try {
      if (!ReadValueRange(JoinPath(folder, name), min, max)) continue;
    } catch (const IoError& error) {
      throw HeaderError(name, error.what());
    } catch (const ConvertError& error) {
      throw HeaderError(name, error.what());
    }
    if (min < range.min) range.min = min;
    if (max > range.max) range.max = max;
  }
  return range;
}

std::optional<FolderScan> ScanFolder(const std::string& folder) {
  const std::vector<std::string> headers = KeepHeaders(ReadFolder(folder));
  if (headers.empty()) return std::nullopt;
  FolderScan scan;
  scan.range = FoldHeaders(folder, headers);
  scan.grids.reserve(headers.size());
  for (const std::string& header : headers) scan.grids.push_back(ChangeFileExt(header, ".img"));
  return scan;
}

}  // namespace tavrel
