#include "gallery/gallery.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "gallery/gallery_assets.h"
#include "gallery/gallery_page.h"
#include "gallery/gallery_text.h"
#include "gallery/value_file.h"
#include "headers/header_scan.h"
#include "outputs/grid_outputs.h"
#include "platform/binary_writer.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/output_set.h"
#include "platform/path.h"
#include "png/png_reader.h"
#include "render/color_table.h"
#include "view/cell_probe.h"

namespace tavrel {

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

const char* SampleWord(const GridFormat& format) {
  if (format.storage == SampleStorage::kAscii) return "ascii";
  switch (format.sample_type) {
    case SampleType::kUInt8:
      return "uint8";
    case SampleType::kInt16:
      return "int16";
    case SampleType::kFloat32:
      return "float32";
    case SampleType::kDecoded:
      break;
  }
  return "decoded";
}

void WriteNewFile(const std::string& path, const std::string& bytes) {
  BinaryWriter file(path, BinaryWriter::Create::kNew);
  file.Write(bytes.data(), bytes.size());
  if (!file.Close()) throw IoError::FromErrno(file.error());
}

// Whether the gallery may write its page and assets in `folder`: names it made before, or free
// ones. Says why not otherwise.
std::optional<std::string> PlaceProblem(const std::string& folder) {
  const std::string page = JoinPath(folder, kGalleryPage);
  switch (EntryTypeOf(page)) {
    case EntryType::kNone:
      break;
    case EntryType::kFile: {
      const std::optional<std::string> tail = ReadFileTail(page, kPageMark.size());
      if (tail && *tail == kPageMark) break;
      return Quoted(page) + " was not written by Tavrel; it is left as it is";
    }
    default:
      return Quoted(page) + " is not a page Tavrel wrote; it is left as it is";
  }
  const std::string assets = JoinPath(folder, kGalleryAssets);
  switch (EntryTypeOf(assets)) {
    case EntryType::kNone:
      return std::nullopt;
    case EntryType::kFolder: {
      const std::optional<std::string> tail =
          ReadFileTail(JoinPath(assets, "gallery.js"), kScriptMark.size());
      if (tail && *tail == kScriptMark) return std::nullopt;
      const std::optional<std::vector<std::string>> names = TryReadFolder(assets);
      if (names && names->empty()) return std::nullopt;
      return Quoted(assets) + " holds files Tavrel did not write; it is left as it is";
    }
    default:
      return Quoted(assets) + " is not a folder Tavrel made; it is left as it is";
  }
}

// The thumbnail of the PNG at `png_path`, made by the thumbnail output's own code as the new
// file `path` from the PNG's rows as they are read, a band at a time, whatever the picture's
// size; the picture's width and height. Throws IoError when the PNG does not read.
std::pair<int, int> WriteThumbnail(const std::string& png_path, const std::string& path) {
  std::optional<PngReader> png;
  try {
    png.emplace(png_path);
  } catch (const IoError& error) {
    throw IoError(error.code(),
                  "the picture " + Quoted(png_path) + " does not read: " + error.what());
  }
  RenderedGrid picture;
  picture.width = picture.map_width = png->width();
  picture.height = picture.map_height = png->height();
  picture.alpha = png->alpha();
  OutputSettings output;
  output.thumbnail = kGalleryThumbnail;
  const auto& writers = StandardOutputs();
  const auto thumbnail = std::find_if(writers.begin(), writers.end(), [](const OutputWriter& w) {
    return std::string_view(w.suffix) == ".thumb.png";
  });
  std::unique_ptr<OutputSink> sink = thumbnail->sink(path, picture, output);
  constexpr int kBandRows = 16;
  const auto width = static_cast<std::size_t>(png->width());
  const auto channels = static_cast<std::size_t>(png->channels());
  std::vector<std::uint8_t> bytes(kBandRows * png->row_bytes());
  std::vector<Pixel> pixels(kBandRows * width);
  std::vector<std::uint8_t*> byte_rows(kBandRows);
  std::vector<const Pixel*> pixel_rows(kBandRows);
  for (std::size_t r = 0; r < kBandRows; ++r) {
    byte_rows[r] = bytes.data() + r * png->row_bytes();
    pixel_rows[r] = pixels.data() + r * width;
  }
  try {
    for (int y = 0; y < png->height(); y += kBandRows) {
      const int count = std::min(kBandRows, png->height() - y);
      png->ReadRows(byte_rows.data(), count);
      for (std::size_t i = 0; i < std::size_t(count) * width; ++i) {
        const std::uint8_t* p = bytes.data() + i * channels;
        const Pixel alpha = channels == 4 ? p[3] : 0xFF;
        pixels[i] = alpha << 24 | Pixel{p[0]} << 16 | Pixel{p[1]} << 8 | p[2];
      }
      sink->AddRows(pixel_rows.data(), count);
    }
    png->Finish();
  } catch (const IoError& error) {
    throw IoError(error.code(),
                  "the picture " + Quoted(png_path) + " does not read: " + error.what());
  }
  sink->Finish();
  return {picture.width, picture.height};
}

// The description of a grid too large for the page to keep its values (kMostValueCells): such a
// grid needs no CellProbe, which would read it whole to place its picture's legend. Empty for
// any other grid, and for one whose header does not read.
std::optional<GridDescription> TooLargeForValues(const std::string& grid_path) {
  try {
    GridDescription description = DescribeGrid(grid_path);
    if (description.format.sample_count() > kMostValueCells) return description;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The folder's colour bar: colours from its range's low end to its high end, as its grids'
// pixels take them.
std::vector<std::string> BarColors(const GalleryFolder& folder) {
  constexpr int kStops = 64;
  std::vector<std::string> colors;
  if (!folder.range || folder.range->max <= folder.range->min) return colors;
  try {
    const ValueRange& range = *folder.range;
    const ColorTable table(range, folder.ramp, kStops, range, folder.stretch, folder.decimals);
    if (table.count() <= 0) return colors;
    for (int i = 0; i < kStops; ++i) {
      const auto value = static_cast<std::int32_t>(
          range.min + (std::int64_t(range.max) - 1 - range.min) * i / (kStops - 1));
      const ColorValue c = table.Color(value);
      char text[8];
      std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
      colors.emplace_back(text);
    }
  } catch (const std::exception&) {
    colors.clear();  // a range no table takes: no bar
  }
  return colors;
}

// The URL from the page of `from` to the page of `to`.
std::string PageUrl(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path a = fs::weakly_canonical(fs::absolute(from, error), error);
  const fs::path b = fs::weakly_canonical(fs::absolute(to, error), error);
  std::string url;
  for (const fs::path& part : b.lexically_relative(a)) {
    if (part == ".") continue;
    url += (part == ".." ? std::string("..") : UrlSegment(part.string())) + "/";
  }
  return url + kGalleryPage;
}

// Runs `work` over 0 .. count - 1 on `jobs` threads.
void ForEachOnJobs(std::size_t count, int jobs, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> threads;
  const auto run = [&] {
    for (std::size_t i; (i = next++) < count;) work(i);
  };
  const std::size_t helpers = std::min<std::size_t>(count, std::size_t(std::max(jobs, 1))) - 1;
  for (std::size_t t = 0; t + 1 <= helpers; ++t) threads.emplace_back(run);
  run();
}

// Whether `name` is one of the per-grid files the gallery writes in its assets folder.
bool IsGridAsset(const std::string& name) {
  if (name.size() < 2 || (name[0] != 't' && name[0] != 'v')) return false;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos || dot == 1) return false;
  for (std::size_t i = 1; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  const std::string ext = name.substr(dot);
  return ext == ".png" || ext == ".js";
}

void WriteGallery(const GalleryFolder& folder, const std::vector<PageLink>& links, int jobs) {
  const std::string assets = JoinPath(folder.folder, kGalleryAssets);
  if (EntryTypeOf(assets) == EntryType::kNone) {
    std::error_code error;
    if (!std::filesystem::create_directory(assets, error) && error) {
      throw IoError::FromErrno(error.value());
    }
  }
  RemoveAbandonedStagedFiles(assets);
  // The grids' files are made on the jobs under scratch names, then join the page's set under
  // its own: only those made are staged, so the set puts in place none that failed.
  OutputSet scratch;
  OutputSet set;
  std::vector<PageEntry> entries(folder.grids.size());
  std::vector<std::string> thumb_temps(entries.size()), value_temps(entries.size());
  std::vector<std::string> written;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].grid = &folder.grids[i];
    if (folder.grids[i].status == GalleryStatus::kFailed) continue;
    entries[i].thumbnail = "t" + std::to_string(i) + ".png";
    entries[i].values = "v" + std::to_string(i) + ".js";
    thumb_temps[i] = scratch.Stage(JoinPath(assets, entries[i].thumbnail));
    value_temps[i] = scratch.Stage(JoinPath(assets, entries[i].values));
  }
  // A grid's card is never without its picture: a picture that does not read fails the page.
  std::vector<std::string> unreadable(entries.size());
  ForEachOnJobs(entries.size(), jobs, [&](std::size_t i) {
    PageEntry& entry = entries[i];
    const std::string grid_path = JoinPath(folder.folder, entry.grid->name);
    const std::optional<GridDescription> large = TooLargeForValues(grid_path);
    std::optional<CellProbe> probe;
    if (!large) probe.emplace(grid_path);
    if (large || probe->header_note().empty()) {
      const GridFormat& format = large ? large->format : probe->description().format;
      entry.size = std::to_string(format.width) + " x " + std::to_string(format.height) + ", " +
                   SampleWord(format);
    }
    if (entry.grid->status == GalleryStatus::kFailed) return;
    try {
      const auto [width, height] = WriteThumbnail(grid_path + ".png", thumb_temps[i]);
      entry.picture_width = width;
      entry.picture_height = height;
    } catch (const std::exception& error) {
      unreadable[i] = error.what();
      return;
    }
    constexpr const char* kTooLarge = "the grid is too large for its values to be kept in the page";
    if (large) {
      entry.values.clear();
      entry.note = kTooLarge;
      return;
    }
    try {
      const std::optional<std::string> script =
          ValueScript(int(i), grid_path, *probe, folder.legend == LegendStyle::kClassic);
      if (script) {
        WriteNewFile(value_temps[i], *script);
      } else {
        entry.values.clear();
        entry.note = probe->header_note().empty() ? kTooLarge : probe->header_note();
      }
    } catch (const std::exception& error) {
      entry.values.clear();
      entry.note = std::string("the grid's values cannot be read: ") + error.what();
    }
  });
  for (const std::string& why : unreadable) {
    if (!why.empty()) throw IoError(0, why);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::pair<const std::string*, const std::string*> files[] = {
        {&entries[i].thumbnail, &thumb_temps[i]}, {&entries[i].values, &value_temps[i]}};
    for (const auto& [name, temp] : files) {
      if (name->empty()) continue;
      std::error_code error;
      std::filesystem::rename(*temp, set.Stage(JoinPath(assets, *name)), error);
      if (error) throw IoError::FromErrno(error.value());
      written.push_back(*name);
    }
  }
  // Every file of the page goes together; a per-grid file not written now goes.
  const auto stage = [&](const std::string& path, const std::string& bytes) {
    WriteNewFile(set.Stage(path), bytes);
  };
  stage(JoinPath(assets, "gallery.css"), std::string(kGalleryCss));
  stage(JoinPath(assets, "gallery.js"), std::string(kGalleryScript) + std::string(kScriptMark));
  stage(JoinPath(assets, "list.js"), ListScript(folder, entries, links, BarColors(folder)));
  stage(JoinPath(folder.folder, kGalleryPage), PageHtml(folder.folder));
  for (const std::string& name : TryReadFolder(assets).value_or(std::vector<std::string>{})) {
    if (IsGridAsset(name) && std::find(written.begin(), written.end(), name) == written.end()) {
      set.StageRemoval(JoinPath(assets, name));
    }
  }
  set.Commit();
}

}  // namespace

std::vector<std::optional<std::string>> WriteGalleries(const std::vector<GalleryFolder>& folders,
                                                       int jobs) {
  std::vector<std::optional<std::string>> problems;
  for (const GalleryFolder& folder : folders) {
    if (const std::optional<std::string> why = PlaceProblem(folder.folder)) {
      problems.push_back("no gallery in " + Quoted(folder.folder) + ": " + *why);
      continue;
    }
    problems.emplace_back();
    std::vector<PageLink> links;
    if (folders.size() > 1) {
      for (const GalleryFolder& other : folders) {
        links.push_back({other.folder,
                         &other == &folder ? std::string() : PageUrl(folder.folder, other.folder)});
      }
    }
    try {
      WriteGallery(folder, links, jobs);
    } catch (const std::exception& error) {
      problems.back() = "no gallery in " + Quoted(folder.folder) + ": " + error.what();
    }
  }
  return problems;
}

}  // namespace tavrel
