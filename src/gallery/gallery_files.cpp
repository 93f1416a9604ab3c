#include "gallery/gallery_files.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "gallery/gallery.h"
#include "gallery/gallery_assets.h"
#include "gallery/gallery_jobs.h"
#include "gallery/gallery_page.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/json_writer.h"
#include "platform/module.h"
#include "platform/output_set.h"
#include "platform/path.h"
#include "platform/scoped_fd.h"
#include "render/grid_stream.h"

namespace tavrel {

namespace {

// The list's first line; a list that does not start so is not one of ours.
constexpr std::string_view kManifestHead =
    "tavrel-batch --gallery: the files it wrote here, with their sizes and SHA-256\n";
constexpr std::string_view kManifestEnd = "end ";
constexpr std::size_t kHashDigits = 64;
// Lists and list scripts are read whole, up to this size (a page of many thousand grids).
constexpr std::uint64_t kMostListBytes = std::uint64_t{64} << 20;

// Nettle's SHA-256, bound when a gallery first lists or reads its files: linked, the library would
// cost every run's start some 4 % of a short run's time. Left loaded to the end.
constexpr const char* kNettleLibraryName = "libnettle.so.8";
struct NettleSha256 {
  Module library;
  decltype(&nettle_sha256_init) init = nullptr;
  decltype(&nettle_sha256_update) update = nullptr;
  decltype(&nettle_sha256_digest) digest = nullptr;

  NettleSha256() : library(Module::Load(kNettleLibraryName)) {
    init = reinterpret_cast<decltype(init)>(library.Resolve("nettle_sha256_init"));
    update = reinterpret_cast<decltype(update)>(library.Resolve("nettle_sha256_update"));
    digest = reinterpret_cast<decltype(digest)>(library.Resolve("nettle_sha256_digest"));
  }
};

const NettleSha256& Nettle() {
  static const NettleSha256* const nettle = new NettleSha256;  // never let go
  if (!nettle->init || !nettle->update || !nettle->digest) {
    throw IoError(0, std::string("the gallery's list of its files needs Nettle's SHA-256, which "
                                 "could not be loaded from ") +
                         kNettleLibraryName);
  }
  return *nettle;
}

// A SHA-256 digest taken piece by piece. Throws IoError when Nettle cannot be loaded.
class Sha256Digest {
 public:
  Sha256Digest() : nettle_(Nettle()) { nettle_.init(&context_); }
  void Add(std::string_view bytes) {
    nettle_.update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  }
  // The digest in lower-case hexadecimal.
  std::string Hex() {
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    nettle_.digest(&context_, sizeof digest, digest);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xF];
    }
    return text;
  }

 private:
  const NettleSha256& nettle_;
  sha256_ctx context_;
};

std::string Sha256(std::string_view bytes) {
  Sha256Digest digest;
  digest.Add(bytes);
  return digest.Hex();
}

// Reads the plain file `path` (not through a link) by `chunk`s of up to 1 MiB; its size.
template <typename Chunk>
std::uint64_t ReadPlainFile(const std::string& path, Chunk&& chunk) {
  const ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) throw IoError::FromErrno(errno);
  if (!S_ISREG(info.st_mode)) throw IoError::FromErrno(EINVAL);
  std::vector<char> buffer(std::size_t{1} << 20);
  std::uint64_t size = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError::FromErrno(errno);
    if (n == 0) return size;
    chunk(std::string_view(buffer.data(), std::size_t(n)));
    size += std::uint64_t(n);
  }
}

// The plain file `path` whole, when it reads and is at most kMostListBytes long.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::string text;
  try {
    ReadPlainFile(path, [&text](std::string_view bytes) {
      if (text.size() + bytes.size() > kMostListBytes) throw IoError::FromErrno(EFBIG);
      text.append(bytes);
    });
  } catch (const IoError&) {
    return std::nullopt;
  }
  return text;
}

bool IsHex(std::string_view text) {
  return text.size() == kHashDigits && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A name a list may give: one file of the folder itself.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/ \t\r\n") == std::string_view::npos;
}

// The per-grid files a list script written before lists were kept names (each card's "thumb"
// and "values"), as its folder holds them; none when the script is not one that ListScript
// wrote whole.
std::set<std::string> NamedByListScript(std::string_view text) {
  std::set<std::string> names;
  constexpr std::string_view kEnd = ");\n";
  if (!text.starts_with(kListCall) || !text.ends_with(kEnd)) return names;
  const std::string_view json =
      text.substr(kListCall.size(), text.size() - kListCall.size() - kEnd.size());
  const Json list = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (!list.is_object() || !list.contains("grids") || !list["grids"].is_array()) return names;
  for (const Json& card : list["grids"]) {
    if (!card.is_object()) continue;
    for (const char* key : {"thumb", "values"}) {
      const auto name = card.find(key);
      if (name != card.end() && name->is_string() &&
          IsPlainName(name->get_ref<const std::string&>())) {
        names.insert(name->get<std::string>());
      }
    }
  }
  return names;
}

std::string NotOurs(const std::string& assets, const std::string& name) {
  return Quoted(assets) + " holds files Tavrel did not write, such as " + Quoted(name) +
         "; it is left as it is";
}

}  // namespace

GalleryFile RecordFile(const std::string& name, const std::string& path) {
  Sha256Digest digest;
  GalleryFile file;
  file.name = name;
  file.size = ReadPlainFile(path, [&digest](std::string_view bytes) { digest.Add(bytes); });
  file.sha256 = digest.Hex();
  return file;
}

std::string ManifestText(const std::vector<GalleryFile>& files) {
  std::string text(kManifestHead);
  for (const GalleryFile& file : files) {
    text += file.sha256 + " " + std::to_string(file.size) + " " + file.name + "\n";
  }
  return text + std::string(kManifestEnd) + Sha256(text) + "\n";
}

std::optional<std::vector<GalleryFile>> ReadManifest(std::string_view text) {
  if (!text.starts_with(kManifestHead) || !text.ends_with('\n')) return std::nullopt;
  const std::size_t last = text.rfind('\n', text.size() - 2);
  const std::string_view end = text.substr(last + 1, text.size() - last - 2);
  if (!end.starts_with(kManifestEnd) || !IsHex(end.substr(kManifestEnd.size())) ||
      end.substr(kManifestEnd.size()) != Sha256(text.substr(0, last + 1))) {
    return std::nullopt;
  }
  std::vector<GalleryFile> files;
  for (std::size_t at = kManifestHead.size(); at <= last;) {
    const std::size_t line_end = text.find('\n', at);
    const std::string_view line = text.substr(at, line_end - at);
    at = line_end + 1;
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || !IsHex(line.substr(0, first))) return std::nullopt;
    const std::string_view digits = line.substr(first + 1, second - first - 1);
    if (digits.empty() || digits.size() > 19 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        !IsPlainName(line.substr(second + 1))) {
      return std::nullopt;
    }
    GalleryFile& file = files.emplace_back();
    file.sha256 = std::string(line.substr(0, first));
    file.size = std::stoull(std::string(digits));
    file.name = std::string(line.substr(second + 1));
  }
  return files;
}

GalleryFilesFound FindOwnGalleryFiles(const std::string& assets, int jobs,
                                      const std::function<bool()>& stop) {
  switch (EntryTypeOf(assets)) {
    case EntryType::kNone:
      return std::vector<GalleryFile>{};
    case EntryType::kFolder:
      break;
    default:
      return Quoted(assets) + " is not a folder Tavrel made; it is left as it is";
  }
  std::optional<std::vector<std::string>> names = TryReadFolder(assets);
  if (!names) return Quoted(assets) + " cannot be read; it is left as it is";
  std::sort(names->begin(), names->end());  // the first file not Tavrel's is named

  // What the folder's list says of each name; or, without one, which names its older page
  // claims (any version of them).
  std::multimap<std::string, GalleryFile> listed;
  std::set<std::string> claimed;
  const std::string manifest_path = JoinPath(assets, kGalleryManifest);
  const bool has_manifest = EntryTypeOf(manifest_path) != EntryType::kNone;
  if (has_manifest) {
    const std::optional<std::string> text = ReadSmallFile(manifest_path);
    const std::optional<std::vector<GalleryFile>> files = text ? ReadManifest(*text) : std::nullopt;
    if (!files) return NotOurs(assets, kGalleryManifest);
    for (const GalleryFile& file : *files) listed.emplace(file.name, file);
  } else {
    const std::optional<std::string> tail =
        ReadFileTail(JoinPath(assets, "gallery.js"), kScriptMark.size());
    if (tail && *tail == kScriptMark) {
      claimed = {"gallery.css", "gallery.js", "list.js"};
      if (const std::optional<std::string> list = ReadSmallFile(JoinPath(assets, "list.js"))) {
        claimed.merge(NamedByListScript(*list));
      }
    }
  }

  // Every entry is Tavrel's or the folder is not: staged files are left to their runs, the
  // others are checked against what the list says.
  std::vector<std::string> to_check;
  for (const std::string& name : *names) {
    const std::string path = JoinPath(assets, name);
    const EntryType type = EntryTypeOf(path);
    if (type == EntryType::kFile && ParseStagedName(name)) continue;
    if (has_manifest && name == kGalleryManifest && type == EntryType::kFile) continue;
    if (type != EntryType::kFile || (!listed.contains(name) && !claimed.contains(name))) {
      return NotOurs(assets, name);
    }
    to_check.push_back(name);
  }
  std::vector<std::optional<GalleryFile>> found(to_check.size());
  const bool whole = ForEachOnJobs(to_check.size(), jobs, stop, [&](std::size_t i) {
    try {
      found[i] = RecordFile(to_check[i], JoinPath(assets, to_check[i]));
    } catch (const IoError&) {
    }
  });
  if (!whole) throw StopRequested();
  std::vector<GalleryFile> own;
  for (std::size_t i = 0; i < to_check.size(); ++i) {
    const std::string& name = to_check[i];
    if (!found[i]) {
      // Gone since it was listed (its staged file taken by its run), or unreadable.
      if (EntryTypeOf(JoinPath(assets, name)) == EntryType::kNone) continue;
      return NotOurs(assets, name);
    }
    const auto [first, end] = listed.equal_range(name);
    const bool as_listed =
        std::any_of(first, end, [&](const auto& entry) { return entry.second == *found[i]; });
    if (!as_listed && !claimed.contains(name)) return NotOurs(assets, name);
    own.push_back(std::move(*found[i]));
  }
  return own;
}

}  // namespace tavrel
