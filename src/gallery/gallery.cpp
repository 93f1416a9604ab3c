#include "gallery/gallery.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <tuple>
#include <variant>

#include "gallery/gallery_assets.h"
#include "gallery/gallery_files.h"
#include "gallery/gallery_jobs.h"
#include "gallery/gallery_page.h"
#include "gallery/gallery_text.h"
#include "gallery/value_file.h"
#include "grid/header_scan.h"
#include "outputs/grid_outputs.h"
#include "platform/binary_writer.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/folder_lock.h"
#include "platform/format.h"
#include "platform/output_set.h"
#include "platform/path.h"
#include "png/png_reader.h"
#include "render/color_table.h"
#include "render/grid_stream.h"
#include "render/nice_ticks.h"
#include "render/stretch.h"
#include "view/cell_probe.h"

namespace tavrel {

namespace {

const char* SampleWord(const GridFormat& format) {
  if (format.storage == SampleStorage::kAscii) return "ascii";
  switch (format.sample_type) {
    case SampleType::kUInt8:
      return "uint8";
    case SampleType::kInt16:
      return "int16";
    case SampleType::kFloat32:
      return "float32";
    case SampleType::kDecoded:  // a raster's wider integers, or its masked cells
      break;
  }
  return "integer";
}

void WriteNewFile(const std::string& path, const std::string& bytes) {
  BinaryWriter file(path, BinaryWriter::Create::kNew);
  file.Write(bytes.data(), bytes.size());
  if (!file.Close()) throw IoError::FromErrno(file.error());
}

// Whether the gallery may write its page in `folder`: a name it wrote before, or a free one.
// Says why not otherwise.
std::optional<std::string> PageProblem(const std::string& folder) {
  const std::string page = JoinPath(folder, kGalleryPage);
  switch (EntryTypeOf(page)) {
    case EntryType::kNone:
      return std::nullopt;
    case EntryType::kFile: {
      const std::optional<std::string> tail = ReadFileTail(page, kPageMark.size());
      if (tail && *tail == kPageMark) return std::nullopt;
      return Quoted(page) + " was not written by Tavrel; it is left as it is";
    }
    default:
      return Quoted(page) + " is not a page Tavrel wrote; it is left as it is";
  }
}

// The thumbnail of the map in the PNG at `png_path`, made by the thumbnail output's own code as
// the new file `path` from the PNG's rows as they are read, a band at a time, whatever the
// picture's size; the picture's width and height. The map is where `layout` places it in a
// picture of the PNG's size (the whole picture in one of another size), without the classic
// legend's pixels when `classic`: they weigh nothing in the thumbnail, which gets an alpha
// channel then. Throws IoError when the PNG does not read.
std::pair<int, int> WriteThumbnail(const std::string& png_path, const std::string& path,
                                   const PictureLayout& layout, bool classic) {
  std::optional<PngReader> png;
  try {
    png.emplace(png_path);
  } catch (const IoError& error) {
    throw IoError(error.code(),
                  "the picture " + Quoted(png_path) + " does not read: " + error.what());
  }
  const bool placed = layout.Fit(png->width(), png->height()) != PictureFit::kNone;
  const int map_width = placed ? std::min(layout.map_width(), png->width()) : png->width();
  const int map_height = placed ? std::min(layout.map_height(), png->height()) : png->height();
  const LegendArea* legend = placed && classic ? &layout.classic_legend() : nullptr;
  RenderedGrid picture;
  picture.width = picture.map_width = std::max(map_width, 1);
  picture.height = picture.map_height = std::max(map_height, 1);
  picture.alpha = png->alpha() || legend;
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
        Pixel alpha = channels == 4 ? p[3] : 0xFF;
        if (legend && legend->Covers(int(i % width), y + int(i / width))) alpha = 0;
        pixels[i] = alpha << 24 | Pixel{p[0]} << 16 | Pixel{p[1]} << 8 | p[2];
      }
      // The map's rows only; the rest are read all the same, so that a PNG cut short fails.
      const int map_rows = std::clamp(map_height - y, 0, count);
      if (map_rows > 0) sink->AddRows(pixel_rows.data(), map_rows);
    }
    png->Finish();
  } catch (const IoError& error) {
    throw IoError(error.code(),
                  "the picture " + Quoted(png_path) + " does not read: " + error.what());
  }
  sink->Finish();
  return {png->width(), png->height()};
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
// pixels take them, spaced by the stretch as the pictures' bar spaces them, and its ticks.
PageBar FolderBar(const GalleryFolder& folder) {
  constexpr int kStops = 128;
  PageBar bar;
  if (!folder.range || folder.range->max <= folder.range->min) return bar;
  try {
    const ValueRange& range = *folder.range;
    const ColorTable table(range, folder.ramp, kStops, range, folder.stretch, folder.scale);
    if (table.count() <= 0) return bar;
    const std::int64_t last = std::int64_t(range.max) - 1;
    const double low = folder.scale.Value(double(range.min));
    const double high = folder.scale.Value(double(last));
    for (int i = 0; i < kStops; ++i) {
      std::int64_t unit = range.min + (last - range.min) * i / (kStops - 1);
      if (folder.stretch != Stretch::kLinear && i > 0 && i < kStops - 1) {
        const double s =
            Stretched(folder.stretch, low) +
            (Stretched(folder.stretch, high) - Stretched(folder.stretch, low)) * i / (kStops - 1);
        const double steps = Unstretched(folder.stretch, s) * folder.scale.factor() -
                             static_cast<double>(folder.scale.origin);
        unit = std::clamp<std::int64_t>(std::llround(steps), range.min, last);
      }
      const ColorValue c = table.Color(static_cast<std::int32_t>(unit));
      char text[8];
      std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
      bar.colors.emplace_back(text);
    }
    const double min = folder.scale.Value(double(range.min));
    const double max = folder.scale.Value(double(range.max));
    const std::vector<double> ticks = NiceTicks(min, max, folder.stretch);
    const std::vector<std::string> labels = TickLabels(ticks, folder.stretch);
    for (std::size_t t = 0; t < ticks.size(); ++t) {
      const double at =
          max > min ? std::clamp(StretchPosition(folder.stretch, ticks[t], min, max), 0.0, 1.0)
                    : 0.0;
      bar.ticks.push_back({at, labels[t]});
    }
  } catch (const std::exception&) {
    bar = {};  // a range no table takes: no bar
  }
  return bar;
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

// Where the folder's pictures are and its page goes.
const std::string& PlaceOf(const GalleryFolder& folder) {
  return folder.output.empty() ? folder.folder : folder.output;
}

// Writes the page of `folder`, whose gallery folder holds `own` (FindOwnGalleryFiles) and
// nothing else but staged files. Throws IoError, or StopRequested once `stop` says so; nothing
// is put in place then.
void WriteGallery(const GalleryFolder& folder, const std::vector<PageLink>& links, int jobs,
                  const std::vector<GalleryFile>& own, const std::function<bool()>& stop) {
  const std::string assets = JoinPath(PlaceOf(folder), kGalleryAssets);
  // A folder made now goes again (when empty) unless the page is put in place.
  struct MadeFolder {
    const std::string& path;
    bool made = false;
    bool kept = false;
    ~MadeFolder() {
      if (made && !kept) ::rmdir(path.c_str());
    }
  } made{assets};
  if (EntryTypeOf(assets) == EntryType::kNone) {
    std::error_code error;
    made.made = std::filesystem::create_directory(assets, error);
    if (error) throw IoError::FromErrno(error.value());
  }
  RemoveAbandonedStagedFiles(assets);
  // The grids' files are made on the jobs under scratch names, then join the page's set under
  // its own: only those made are staged, so the set puts in place none that failed. The list of
  // files is staged first, so that it is put in place before any file it lists.
  OutputSet scratch;
  OutputSet set;
  const std::string manifest = set.Stage(JoinPath(assets, kGalleryManifest));
  std::vector<PageEntry> entries(folder.grids.size());
  std::vector<std::string> thumb_temps(entries.size()), value_temps(entries.size());
  std::vector<std::pair<std::string, std::string>> written;  // name, staged file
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
  const auto stopped = [&stop] { return stop && stop(); };
  const bool whole = ForEachOnJobs(entries.size(), jobs, stop, [&](std::size_t i) {
    PageEntry& entry = entries[i];
    const std::string grid_path = JoinPath(folder.folder, entry.grid->name);
    const std::optional<GridDescription>& raster = entry.grid->raster;
    const std::optional<GridDescription> large =
        raster ? (raster->format.sample_count() > kMostValueCells ? raster : std::nullopt)
               : TooLargeForValues(grid_path);
    std::optional<CellProbe> probe;
    const std::string outputs = JoinPath(PlaceOf(folder), entry.grid->name);
    if (!large) {
      raster ? probe.emplace(grid_path, *raster, outputs) : probe.emplace(grid_path, outputs);
    }
    if (large || probe->header_note().empty()) {
      const GridDescription& description = large ? *large : probe->description();
      entry.size = std::to_string(description.format.width) + " x " +
                   std::to_string(description.format.height) + ", " +
                   SampleWord(description.format);
      entry.units = description.units;
    }
    if (entry.grid->status == GalleryStatus::kFailed || stopped()) return;
    try {
      std::optional<PictureLayout> own_layout;
      if (large) own_layout.emplace(PictureLayout::Read(grid_path, *large, outputs));
      const auto [width, height] = WriteThumbnail(outputs + ".png", thumb_temps[i],
                                                  own_layout ? *own_layout : probe->layout(),
                                                  folder.legend == LegendStyle::kClassic);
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
    if (stopped()) return;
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
  if (!whole || stopped()) throw StopRequested();
  for (const std::string& why : unreadable) {
    if (!why.empty()) throw IoError(0, why);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::pair<const std::string*, const std::string*> files[] = {
        {&entries[i].thumbnail, &thumb_temps[i]}, {&entries[i].values, &value_temps[i]}};
    for (const auto& [name, temp] : files) {
      if (name->empty()) continue;
      const std::string staged = set.Stage(JoinPath(assets, *name));
      std::error_code error;
      std::filesystem::rename(*temp, staged, error);
      if (error) throw IoError::FromErrno(error.value());
      written.emplace_back(*name, staged);
    }
  }
  // Every file of the page goes together; a file of an earlier page not written now goes.
  const auto stage = [&](const std::string& name, const std::string& bytes) {
    const std::string staged = set.Stage(JoinPath(assets, name));
    WriteNewFile(staged, bytes);
    written.emplace_back(name, staged);
  };
  stage("gallery.css", std::string(kGalleryCss));
  stage("gallery.js", std::string(kGalleryScript) + std::string(kScriptMark));
  stage("list.js", ListScript(folder, entries, links, FolderBar(folder)));
  WriteNewFile(set.Stage(JoinPath(PlaceOf(folder), kGalleryPage)), PageHtml(folder.folder));
  // The list names every file as written now and, until they are replaced or removed, the
  // earlier ones: a run cut short part way through putting them in place leaves only files
  // that the list names.
  std::vector<GalleryFile> listed(written.size());
  std::vector<std::optional<IoError>> unread(written.size());
  if (!ForEachOnJobs(written.size(), jobs, stop, [&](std::size_t i) {
        try {
          listed[i] = RecordFile(written[i].first, written[i].second);
        } catch (const IoError& error) {
          unread[i] = error;
        }
      })) {
    throw StopRequested();
  }
  for (const std::optional<IoError>& error : unread) {
    if (error) throw *error;
  }
  for (const GalleryFile& file : own) {
    const bool again = std::any_of(written.begin(), written.end(),
                                   [&](const auto& w) { return w.first == file.name; });
    if (!again) set.StageRemoval(JoinPath(assets, file.name));
    if (std::find(listed.begin(), listed.end(), file) == listed.end()) listed.push_back(file);
  }
  std::sort(listed.begin(), listed.end(), [](const GalleryFile& a, const GalleryFile& b) {
    return std::tie(a.name, a.sha256) < std::tie(b.name, b.sha256);
  });
  WriteNewFile(manifest, ManifestText(listed));
  if (stopped()) throw StopRequested();
  set.Commit();
  made.kept = true;
}

}  // namespace

std::vector<GalleryOutcome> WriteGalleries(const std::vector<GalleryFolder>& folders, int jobs,
                                           const std::function<bool()>& stop) {
  std::vector<GalleryOutcome> outcomes(folders.size());
  for (std::size_t f = 0; f < folders.size(); ++f) {
    const GalleryFolder& folder = folders[f];
    GalleryOutcome& outcome = outcomes[f];
    const auto refuse = [&](const std::string& why) {
      outcome.problem = "no gallery in " + Quoted(PlaceOf(folder)) + ": " + why;
    };
    // Another run writing this folder's page is waited for: each reads what the other wrote.
    const FolderLock lock(PlaceOf(folder), stop);
    if (lock.stopped() || (stop && stop())) {
      for (std::size_t rest = f; rest < folders.size(); ++rest) outcomes[rest].stopped = true;
      break;
    }
    if (const std::optional<std::string> why = PageProblem(PlaceOf(folder))) {
      refuse(*why);
      continue;
    }
    std::vector<PageLink> links;
    if (folders.size() > 1) {
      for (const GalleryFolder& other : folders) {
        links.push_back({other.folder, &other == &folder
                                           ? std::string()
                                           : PageUrl(PlaceOf(folder), PlaceOf(other))});
      }
    }
    try {
      const GalleryFilesFound found =
          FindOwnGalleryFiles(JoinPath(PlaceOf(folder), kGalleryAssets), jobs, stop);
      if (const std::string* why = std::get_if<std::string>(&found)) {
        refuse(*why);
        continue;
      }
      WriteGallery(folder, links, jobs, std::get<std::vector<GalleryFile>>(found), stop);
      outcome.written = true;
    } catch (const StopRequested&) {
      for (std::size_t rest = f; rest < folders.size(); ++rest) outcomes[rest].stopped = true;
      break;
    } catch (const std::exception& error) {
      refuse(error.what());
    }
  }
  return outcomes;
}

}  // namespace tavrel
