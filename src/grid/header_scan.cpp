#include "grid/header_scan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/application.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"

namespace tavrel {

namespace {

// Whether `name` ends in `ext` (a dot and three lower-case letters) in any case.
bool EndsWithIgnoringCase(const std::string& name, std::string_view ext) {
  const std::size_t n = name.size();
  return n >= 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == ext[1] &&
         (name[n - 2] | 0x20) == ext[2] && (name[n - 1] | 0x20) == ext[3];
}

// A kind of header, and the extension of the grids it describes.
struct HeaderKind {
  std::string_view header;
  std::string_view grid;
};
constexpr HeaderKind kDocHeaders{".doc", ".img"};
constexpr HeaderKind kRdcHeaders{".rdc", ".rst"};

// The kind of header `name` is, when it is one of `names`.
const HeaderKind* KindOf(const std::string& name, HeaderNames names) {
  if (EndsWithIgnoringCase(name, kDocHeaders.header)) return &kDocHeaders;
  if (names == HeaderNames::kDocAndRdc && EndsWithIgnoringCase(name, kRdcHeaders.header)) {
    return &kRdcHeaders;
  }
  return nullptr;
}

std::vector<std::string> KeepHeaders(std::vector<std::string> names, HeaderNames kinds) {
  std::erase_if(names, [kinds](const std::string& name) { return !KindOf(name, kinds); });
  return names;
}

// The name without its extension (a dot and three letters).
std::string Stem(const std::string& name) { return name.substr(0, name.size() - 4); }

// Where a name's extension stands among the spellings of `ext` (".doc"): `ext` itself, then all
// in upper case, then any other.
int ExtensionRank(const std::string& name, std::string_view ext) {
  const std::string_view own = std::string_view(name).substr(name.size() - 4);
  if (own == ext) return 0;
  for (std::size_t i = 1; i < 4; ++i) {
    if (own[i] != ext[i] - 'a' + 'A') return 2;
  }
  return 1;
}

// Of two names that differ only in the case of their extension `ext`, whether `a` counts
// before `b`: by the extension's rank, then in byte order.
bool Preferred(const std::string& a, const std::string& b, std::string_view ext) {
  const int rank_a = ExtensionRank(a, ext);
  const int rank_b = ExtensionRank(b, ext);
  return rank_a != rank_b ? rank_a < rank_b : a < b;
}

// Of the names ending in `ext` in any case, the one that counts for each stem.
std::unordered_map<std::string, std::string> PreferredByStem(const std::vector<std::string>& names,
                                                             std::string_view ext) {
  std::unordered_map<std::string, std::string> best;
  for (const std::string& name : names) {
    if (!EndsWithIgnoringCase(name, ext)) continue;
    const auto [it, added] = best.try_emplace(Stem(name), name);
    if (!added && Preferred(name, it->second, ext)) it->second = name;
  }
  return best;
}

}  // namespace

std::vector<std::string> FindHeaderFiles(const std::string& folder, HeaderNames names) {
  return KeepHeaders(TryReadFolder(folder).value_or(std::vector<std::string>{}), names);
}

std::string HeaderExtensionOf(const std::string& grid_name) {
  return std::string(EndsWithIgnoringCase(grid_name, kRdcHeaders.grid) ? kRdcHeaders.header
                                                                       : kDocHeaders.header);
}

FolderGrids FindGrids(const std::vector<std::string>& entries, HeaderNames names) {
  // For each kind of header, the header and the grid that count for each stem.
  struct StemNames {
    std::unordered_map<std::string, std::string> header_of;
    std::unordered_map<std::string, std::string> grid_of;
  };
  const auto stem_names = [&entries](const HeaderKind& kind) {
    return StemNames{PreferredByStem(entries, kind.header), PreferredByStem(entries, kind.grid)};
  };
  const StemNames doc = stem_names(kDocHeaders);
  const StemNames rdc = names == HeaderNames::kDocAndRdc ? stem_names(kRdcHeaders) : StemNames{};
  FolderGrids found;
  for (const std::string& header : KeepHeaders(entries, names)) {
    const HeaderKind* kind = KindOf(header, names);
    const StemNames& own = kind == &kDocHeaders ? doc : rdc;
    const std::string stem = Stem(header);
    const auto grid = own.grid_of.find(stem);
    const std::string name =
        grid == own.grid_of.end() ? stem + std::string(kind->grid) : grid->second;
    const std::string& taken = own.header_of.at(stem);
    if (header != taken) {
      found.left_out.push_back({header, taken, name});
      continue;
    }
    found.headers.push_back(header);
    found.grids.push_back(name);
  }
  return found;
}

std::string LeftOutText(const LeftOutHeader& left_out) {
  return Quoted(left_out.header) + " is left out: " + left_out.grid + " is described by " +
         Quoted(left_out.taken);
}

std::string HeaderErrorText(const std::string& folder, const HeaderError& error) {
  return JoinPath(folder, error.header()) + ": " + ErrorBoxText(error.what());
}

namespace {

// Reads the header `name` of `folder` with `read`, its errors becoming a HeaderError.
template <typename Read>
auto ReadNamed(const std::string& folder, const std::string& name, Read read) {
  try {
    return read(JoinPath(folder, name));
  } catch (const IoError& error) {
    throw HeaderError(name, error.what());
  } catch (const ConvertError& error) {
    throw HeaderError(name, error.what());
  }
}

// Takes a usable header's range into the running one: the first header's own, then strictly
// smaller minima, strictly larger maxima.
template <typename Range>
void Widen(Range& running, const Range& header, bool first) {
  if (first) {
    running = header;
    return;
  }
  if (header.min < running.min) running.min = header.min;
  if (header.max > running.max) running.max = header.max;
}

// Why the window cannot take a header's values: one whose floor or ceiling leaves 32 bits.
std::optional<std::string> BeyondWholeValues(const RealRange& values) {
  const auto beyond = [](const char* which, double v) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the %s %.10g lies beyond the whole values the window paints (%d to %d); "
                  "tavrel-batch paints real grids by their values",
                  which, v, INT32_MIN, INT32_MAX);
    return std::string(text);
  };
  if (std::floor(values.min) < INT32_MIN) return beyond("minimum", values.min);
  if (std::ceil(values.max) > INT32_MAX) return beyond("maximum", values.max);
  return std::nullopt;
}

}  // namespace

HeaderFold FoldHeaders(const std::string& folder, const std::vector<std::string>& names) {
  HeaderFold fold;
  fold.grids.reserve(names.size());
  bool first = true;
  for (const std::string& name : names) {
    const HeaderInfo header = ReadNamed(folder, name, ReadHeader);
    fold.grids.push_back(header.grid);
    if (!header.usable) continue;
    if (const std::optional<std::string> why = BeyondWholeValues(header.values)) {
      throw HeaderError(name, *why);
    }
    Widen(fold.range, header.range, std::exchange(first, false));
  }
  return fold;
}

std::string UnusedHeadersText(const std::vector<UnusedHeader>& unused, bool lenient) {
  std::string text;
  bool lenient_reads = false;
  for (const UnusedHeader& header : unused) {
    if (!text.empty()) text += "; ";
    text += Quoted(header.header) + " " + header.why;
    lenient_reads = lenient_reads || header.lenient_reads;
  }
  if (lenient_reads && !lenient) {
    text += "; --lenient-headers reads value lines of other blanks or case";
  }
  return text;
}

std::optional<FolderScan> ScanFolder(const std::string& folder, bool lenient,
                                     const std::vector<std::string>* only) {
  FolderGrids found = FindGrids(ReadFolder(folder), HeaderNames::kDocAndRdc);
  if (only) {
    FolderGrids chosen;
    for (std::size_t g = 0; g < found.grids.size(); ++g) {
      if (std::find(only->begin(), only->end(), found.grids[g]) == only->end()) continue;
      chosen.headers.push_back(std::move(found.headers[g]));
      chosen.grids.push_back(std::move(found.grids[g]));
    }
    found = std::move(chosen);
  }
  if (found.headers.empty()) return std::nullopt;
  FolderScan scan;
  scan.grids.reserve(found.grids.size());
  for (std::size_t g = 0; g < found.headers.size(); ++g) {
    CheckedHeader header = ReadNamed(folder, found.headers[g], [lenient](const std::string& path) {
      return CheckHeader(path, lenient);
    });
    if (header.info.usable) {
      Widen(scan.range, header.info.range, scan.usable == 0);
      Widen(scan.values, header.info.values, scan.usable == 0);
      ++scan.usable;
    } else {
      scan.unused.push_back({found.headers[g], std::move(header.why), header.lenient_reads,
                             !header.info.grid.refusal.empty()});
    }
    scan.grids.push_back({std::move(found.grids[g]), header.info.grid});
  }
  scan.left_out = std::move(found.left_out);
  return scan;
}

std::optional<std::string> GridHeaderPath(const std::string& grid_path) {
  const std::string header = ChangeFileExt(grid_path, ".doc");
  if (FileExists(header)) return header;
  if (const std::string upper = ChangeFileExt(grid_path, ".DOC"); FileExists(upper)) return upper;
  // Step 1 takes headers whatever the case of ".doc": find the one this grid came from.
  const std::size_t slash = header.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : header.substr(0, slash);
  const std::string name = slash == std::string::npos ? header : header.substr(slash + 1);
  const auto headers = PreferredByStem(FindHeaderFiles(folder), kDocHeaders.header);
  if (const auto found = headers.find(Stem(name)); found != headers.end()) {
    return JoinPath(folder, found->second);
  }
  return std::nullopt;
}

GridDescription DescribeGrid(const std::string& grid_path) {
  const std::optional<std::string> header = GridHeaderPath(grid_path);
  return header ? ReadHeader(*header).grid : GridDescription{};
}

}  // namespace tavrel
