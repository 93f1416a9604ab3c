#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// True when `path` names an existing file (not a folder).
bool FileExists(const std::string& path);

// True when `path` names an existing folder (a link to one included).
bool FolderExists(const std::string& path);

// The names of every entry of `folder` (files, folders and hidden entries alike, without "."
// and ".."), in the order the folder yields them. Throws IoError when the folder cannot be read.
std::vector<std::string> ReadFolder(const std::string& folder);

// As ReadFolder, but empty instead of throwing when the folder cannot be read.
std::optional<std::vector<std::string>> TryReadFolder(const std::string& folder);

// The entries of `folder` that are folders themselves, not links to one, in the order the
// folder yields them. Throws IoError when the folder cannot be read.
std::vector<std::string> ReadSubfolders(const std::string& folder);

// What tells the folder `path` from every other: the same for every path that reaches it
// (through links, "..", "./" or a trailing slash). Empty when `path` is not a folder.
std::optional<std::string> FolderIdentity(const std::string& path);

// The same for the plain file `path` (through links): its device and inode. Empty when `path`
// is not a plain file.
std::optional<std::string> FileIdentity(const std::string& path);

// What the name `path` itself is, a link not followed; kNone when nothing has that name or it
// cannot be examined.
enum class EntryType { kNone, kFile, kLink, kFolder, kOther };
EntryType EntryTypeOf(const std::string& path);

// A part of a folder's path that is not a folder of its own: a link (never followed), a file or
// anything else; or a folder the system refused to enter (kFolder), or a part it refused to
// examine or make (kNone), with `error`, its errno value.
struct FolderPathProblem {
  std::string part;  // the path up to and including that part
  EntryType type = EntryType::kNone;
  int error = 0;
};

// Walks the folder path `path` part by part, from the root or the working folder, never through
// a link: each part that exists must be a folder itself. With `make`, a part that does not exist
// is made (mode 0777 less the umask) and the walk goes on into it; without, the walk ends there
// (the rest would be made). "." and ".." are taken as the system takes them. Empty when the
// walk went through; otherwise the first part in the way.
std::optional<FolderPathProblem> WalkFolderPath(const std::string& path, bool make);

// When the plain file `path` was last modified, in nanoseconds since the epoch; empty when it
// does not exist or is not a plain file.
std::optional<std::int64_t> FileModifiedNs(const std::string& path);

// The size of the plain file `path`; empty when it does not exist or is not a plain file.
std::optional<std::uint64_t> FileSize(const std::string& path);

// The last `count` bytes of the plain file `path` (fewer when it is shorter); empty when it
// cannot be read.
std::optional<std::string> ReadFileTail(const std::string& path, std::size_t count);

}  // namespace tavrel
