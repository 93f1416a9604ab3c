#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/errors.h"
#include "platform/scoped_fd.h"

namespace tavrel {

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

using FolderHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

FolderHandle OpenFolder(const std::string& folder) {
  FolderHandle dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) throw IoError::FromErrno(errno);
  return dir;
}

// Every entry's name but "." and "..".
std::vector<std::string> ReadEntries(DIR* dir) {
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  if (errno != 0) throw IoError::FromErrno(errno);
  return names;
}

}  // namespace

std::vector<std::string> ReadFolder(const std::string& folder) {
  return ReadEntries(OpenFolder(folder).get());
}

std::optional<std::vector<std::string>> TryReadFolder(const std::string& folder) {
  try {
    return ReadFolder(folder);
  } catch (const IoError&) {
    return std::nullopt;
  }
}

std::vector<std::string> ReadSubfolders(const std::string& folder) {
  const FolderHandle dir = OpenFolder(folder);
  std::vector<std::string> folders;
  for (std::string& name : ReadEntries(dir.get())) {
    // Looked at from the open folder, so that one whose path is too long to name is still seen.
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode)) {
      folders.push_back(std::move(name));
    }
  }
  return folders;
}

std::optional<std::string> FolderIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

std::optional<std::string> FileIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

EntryType EntryTypeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return EntryType::kNone;
  if (S_ISREG(info.st_mode)) return EntryType::kFile;
  if (S_ISLNK(info.st_mode)) return EntryType::kLink;
  if (S_ISDIR(info.st_mode)) return EntryType::kFolder;
  return EntryType::kOther;
}

std::optional<std::int64_t> FileModifiedNs(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::string> ReadFileTail(const std::string& path, std::size_t count) {
  const ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, count));
  std::string tail(want, '\0');
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n =
        ::pread(fd.get(), tail.data() + got, want - got, static_cast<off_t>(size - want + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return tail;
}

std::optional<FolderPathProblem> WalkFolderPath(const std::string& path, bool make) {
  ScopedFd at(::open(path.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at.valid()) {
    return FolderPathProblem{path.starts_with('/') ? "/" : ".", EntryType::kFolder, errno};
  }
  std::string walked = path.starts_with('/') ? "/" : "";
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    walked += (walked.empty() || walked.back() == '/' ? "" : "/") + part;
    for (int attempt = 0;; ++attempt) {
      ScopedFd next(
          ::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.valid()) {
        at = std::move(next);
        break;
      }
      const int error = errno;
      struct stat info {};
      if (::fstatat(at.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return FolderPathProblem{walked, EntryType::kLink, 0};
        if (S_ISREG(info.st_mode)) return FolderPathProblem{walked, EntryType::kFile, 0};
        if (!S_ISDIR(info.st_mode)) return FolderPathProblem{walked, EntryType::kOther, 0};
        return FolderPathProblem{walked, EntryType::kFolder, error};  // a folder we cannot enter
      }
      if (errno != ENOENT) return FolderPathProblem{walked, EntryType::kNone, errno};
      if (!make) return std::nullopt;
      // Made here, or by another process meanwhile: either way it is entered next.
      if (::mkdirat(at.get(), part.c_str(), 0777) != 0 && (errno != EEXIST || attempt > 0)) {
        return FolderPathProblem{walked, EntryType::kNone, errno};
      }
    }
  }
  return std::nullopt;
}

}  // namespace tavrel
