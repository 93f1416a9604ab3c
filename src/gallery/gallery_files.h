#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrel {

// Which files of a gallery's folder (kGalleryAssets) are Tavrel's own. Tavrel keeps there the
// list of the files it wrote, each with its size and SHA-256 (kGalleryManifest), and counts as
// its own only a file the list names as it is now: no other file there is replaced or removed,
// and a folder holding any other is not written at all.

// The list's name in the gallery's folder.
inline constexpr const char* kGalleryManifest = "manifest.txt";

// One file as the list records it.
struct GalleryFile {
  std::string name;  // in the gallery's folder
  std::uint64_t size = 0;
  std::string sha256;  // 64 lowercase hex digits
  bool operator==(const GalleryFile&) const = default;
};

// The plain file `path` (a link is not followed) recorded under `name`. Throws IoError when it
// cannot be read.
GalleryFile RecordFile(const std::string& name, const std::string& path);

// The list's text: a line a file, and last the hash of the lines before, so that a list cut
// short or changed is no longer Tavrel's. REQUIRES: names without '/', blanks or line ends.
std::string ManifestText(const std::vector<GalleryFile>& files);

// The files named by a list's text; empty when `text` is not a whole list as Tavrel writes it.
std::optional<std::vector<GalleryFile>> ReadManifest(std::string_view text);

// What the gallery's folder `assets` holds: the files Tavrel can show it wrote, each as it is
// now (which it may replace and remove), or why the folder is not Tavrel's to write into.
// Tavrel's own are: the list, when whole; each plain file it names with its present size and
// hash; and, in a folder written before lists were kept (no list, its script ending with
// kScriptMark), the script, style and list script and the files the list script names. A plain
// file under the name of a staged file (OutputSet's temporary names, of any machine, process
// and user, running or ended) is Tavrel's too, but is left to its run: it is not among those
// returned. Any other file (another name, a file changed since, a link, a folder) makes the
// folder another's. A folder that does not exist holds nothing. Hashes on `jobs` threads;
// throws StopRequested once `stop` says so.
using GalleryFilesFound = std::variant<std::vector<GalleryFile>, std::string>;
GalleryFilesFound FindOwnGalleryFiles(const std::string& assets, int jobs,
                                      const std::function<bool()>& stop);

}  // namespace tavrel
