#include "platform/output_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string_view>

#include "platform/errors.h"
#include "platform/scoped_fd.h"

namespace tavrel {

namespace {

// What every temporary name carries, so that no other program's file is taken for one of ours.
constexpr std::string_view kTag = "tavrel_";
constexpr std::string_view kTempEnd = ".tmp";
constexpr std::size_t kNameMax = 255;  // the usual file system's limit on one name
constexpr std::size_t kTokenDigits = 16;

std::atomic<bool> g_exchange_names{true};

// This machine's name, as the temporary names carry it (letters, digits and '-' only).
std::string HostTag() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "host";
  std::string tag;
  for (const char* c = name; *c && tag.size() < 32; ++c) {
    const bool plain =
        (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    tag += plain ? *c : '-';
  }
  return tag.empty() ? "host" : tag;
}

// "tavrel_<host>_<pid>_<16 hex digits>": this machine, the process, and a number no other call
// of the process (nor, likely, an earlier process of the same pid) picks.
std::string UniqueToken() {
  static const std::string host = HostTag();
  static const std::uint32_t seed = [] {
    std::random_device device;
    return device() ^ static_cast<std::uint32_t>(::getpid());
  }();
  static std::atomic<std::uint32_t> counter{0};
  char token[kTokenDigits + 1];
  std::snprintf(token, sizeof token, "%08x%08x", static_cast<unsigned>(seed),
                static_cast<unsigned>(counter.fetch_add(1)));
  // The pid is asked each time: a child process made by fork is another owner.
  return std::string(kTag) + host + "_" + std::to_string(::getpid()) + "_" + token;
}

// A fresh temporary name beside `final_path`.
std::string TemporaryName(const std::string& final_path) {
  const std::size_t slash = final_path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  const std::string token = UniqueToken();
  const std::size_t room = kNameMax - 2 - token.size() - kTempEnd.size();
  return folder + "." + final_path.substr(folder.size()).substr(0, room) + "." + token +
         std::string(kTempEnd);
}

}  // namespace

std::optional<StagedName> ParseStagedName(std::string_view name) {
  if (name.size() < 2 || name[0] != '.' || !name.ends_with(kTempEnd)) return std::nullopt;
  const std::string_view core = name.substr(1, name.size() - 1 - kTempEnd.size());
  const std::size_t dot = core.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;  // a final name first
  std::string_view token = core.substr(dot + 1);
  if (!token.starts_with(kTag)) return std::nullopt;
  token.remove_prefix(kTag.size());
  // The machine: letters, digits and '-', as HostTag makes it.
  const std::size_t host_end = token.find('_');
  if (host_end == std::string_view::npos || host_end == 0 || host_end > 32) return std::nullopt;
  for (const char c : token.substr(0, host_end)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && c != '-') return std::nullopt;
  }
  StagedName staged{std::string(core.substr(0, dot)), std::string(token.substr(0, host_end)), 0};
  token.remove_prefix(host_end + 1);
  const std::size_t underscore = token.find('_');
  if (underscore == std::string_view::npos || underscore == 0 || underscore > 10 ||
      token[0] == '0' || token.size() - underscore - 1 != kTokenDigits) {
    return std::nullopt;
  }
  long long number = 0;
  for (const char c : token.substr(0, underscore)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  for (const char c : token.substr(underscore + 1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  if (number > INT_MAX) return std::nullopt;
  staged.pid = static_cast<long>(number);
  return staged;
}

namespace {

// The folder part of `path` ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary names of the process, for RemoveStagedFilesNow. A slot is free (kFree), being
// filled or emptied by its owner (kBusy), holds a name (kStaged), or was taken by the removal
// (kRemoving), after which its owner leaves it alone: the process is ending.
enum SlotState : int { kFree, kBusy, kStaged, kRemoving };
constexpr int kSlots = 1024;
struct Slot {
  std::atomic<int> state{kFree};
  char* path = nullptr;
};
Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

int RememberStaged(const std::string& path) {
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kBusy)) continue;
    delete[] g_slots[i].path;
    g_slots[i].path = new char[path.size() + 1];
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(kStaged);
    return i;
  }
  return -1;  // every slot in use: this name is simply not removed at a sudden end
}

void ForgetStaged(int& slot) {
  if (slot < 0) return;
  int expected = kStaged;
  if (g_slots[slot].state.compare_exchange_strong(expected, kBusy)) {
    g_slots[slot].state.store(kFree);
  }
  slot = -1;
}

// Gives the staged file `temp` the permission bits and, where allowed, the group of `earlier`,
// the plain file it replaces. Returns 0 or the error that prevented it.
int TakeModeAndGroup(const std::string& temp, const struct stat& earlier) {
  ScopedFd file(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid() && errno == EACCES) {
    file.Reset(::open(temp.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  }
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // A group the user does not belong to is not the user's to give: the file keeps its own.
  if (st.st_gid != earlier.st_gid) {
    (void)::fchown(file.get(), static_cast<uid_t>(-1), earlier.st_gid);
  }
  const mode_t bits = earlier.st_mode & 0777;
  if ((st.st_mode & 07777) != bits && ::fchmod(file.get(), bits) != 0) return errno;
  return 0;
}

bool CannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

// What Commit's check found under a final name.
struct OutputSet::Found {
  bool exists = false;  // a file (not a folder) holds the name
  struct stat info {};
};

void RemoveStagedFilesNow() {
  for (Slot& slot : g_slots) {
    int expected = kStaged;
    if (slot.state.compare_exchange_strong(expected, kRemoving)) ::unlink(slot.path);
  }
}

void UseNameExchangeForTesting(bool use) { g_exchange_names.store(use); }

OutputSet::~OutputSet() {
  for (Entry& entry : entries_) {
    if (!entry.placed) ::unlink(entry.temp.c_str());
    ForgetStaged(entry.slot);
    ForgetStaged(entry.aside_slot);
  }
  for (Entry& entry : removals_) ForgetStaged(entry.aside_slot);
}

std::string OutputSet::Stage(const std::string& final_path) {
  Entry entry;
  entry.temp = TemporaryName(final_path);
  entry.final = final_path;
  entry.slot = RememberStaged(entry.temp);
  entries_.push_back(std::move(entry));
  return entries_.back().temp;
}

void OutputSet::StageRemoval(const std::string& final_path) {
  Entry entry;
  entry.final = final_path;
  removals_.push_back(std::move(entry));
}

void OutputSet::Fail(const Entry& entry, int error) {
  failed_ = entry.final;
  throw IoError::FromErrno(error);
}

OutputSet::Found OutputSet::Check(const Entry& entry, bool removal) {
  Found found;
  if (::lstat(entry.final.c_str(), &found.info) == 0) {
    found.exists = true;
  } else if (errno != ENOENT) {
    if (removal) return found;  // a name that cannot be reached holds nothing to remove
    Fail(entry, errno);
  }
  if (found.exists && S_ISDIR(found.info.st_mode)) {
    if (removal) return Found{};  // a folder is never removed
    Fail(entry, EISDIR);
  }
  if (removal && found.exists && !S_ISREG(found.info.st_mode) && !S_ISLNK(found.info.st_mode)) {
    return Found{};
  }
  if (removal && !found.exists) return found;

  const std::string folder = FolderOf(entry.final);
  const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t name_size = entry.final.size() - entry.final.find_last_of('/') - 1;
  if (name_size > (name_max > 0 ? static_cast<std::size_t>(name_max) : kNameMax)) {
    Fail(entry, ENAMETOOLONG);
  }
  struct stat folder_info {};
  if (::stat(folder.c_str(), &folder_info) != 0) Fail(entry, errno);
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) Fail(entry, errno);
  // In a sticky folder only the file's owner, the folder's owner or root may replace a file.
  const uid_t user = ::geteuid();
  if (found.exists && (folder_info.st_mode & S_ISVTX) && user != 0 && found.info.st_uid != user &&
      folder_info.st_uid != user) {
    Fail(entry, EPERM);
  }
  return found;
}

void OutputSet::Place(Entry& entry, const Found& found) {
  const char* temp = entry.temp.c_str();
  const char* final = entry.final.c_str();
  if (found.exists) {
    if (g_exchange_names.load() &&
        ::renameat2(AT_FDCWD, temp, AT_FDCWD, final, RENAME_EXCHANGE) == 0) {
      struct stat earlier {};
      // A folder that took the name after the check gets it back.
      if (::lstat(temp, &earlier) == 0 && S_ISDIR(earlier.st_mode)) {
        ::renameat2(AT_FDCWD, temp, AT_FDCWD, final, RENAME_EXCHANGE);
        Fail(entry, EISDIR);
      }
      entry.placed = true;
      entry.aside = entry.temp;
      return;
    }
    const int error = g_exchange_names.load() ? errno : EINVAL;
    if (error != ENOENT) {  // ENOENT: the earlier file went meanwhile, the name is free
      if (!CannotExchange(error)) Fail(entry, error);
      // Keep the earlier file by a second name of its own, where the file system lets us.
      std::string aside = TemporaryName(entry.final);
      const bool kept = ::link(final, aside.c_str()) == 0;
      const bool gone = !kept && errno == ENOENT;
      if (::rename(temp, final) != 0) {
        const int rename_error = errno;
        if (kept) ::unlink(aside.c_str());
        Fail(entry, rename_error);
      }
      entry.placed = true;
      entry.created = gone;
      if (kept) {
        entry.aside = std::move(aside);
        entry.aside_slot = RememberStaged(entry.aside);
      }
      return;
    }
  }
  if (::rename(temp, final) != 0) Fail(entry, errno);
  entry.placed = true;
  entry.created = true;
}

void OutputSet::Remove(Entry& entry, const Found& found) {
  if (!found.exists) return;
  std::string aside = TemporaryName(entry.final);
  entry.aside_slot = RememberStaged(aside);
  if (::rename(entry.final.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return;  // gone meanwhile
    Fail(entry, errno);
  }
  entry.placed = true;
  entry.aside = std::move(aside);
  struct stat moved {};
  // Only a plain file or a link is removed: anything else that took the name goes back.
  if (::lstat(entry.aside.c_str(), &moved) == 0 && !S_ISREG(moved.st_mode) &&
      !S_ISLNK(moved.st_mode)) {
    PutBack(entry);
  }
}

void OutputSet::PutBack(Entry& entry) {
  if (!entry.placed) return;
  if (!entry.aside.empty()) {
    if (::rename(entry.aside.c_str(), entry.final.c_str()) != 0) return;  // it stays aside
    entry.aside.clear();
  } else if (entry.created) {
    ::unlink(entry.final.c_str());
  }
  entry.placed = false;
}

void OutputSet::Commit() {
  failed_.clear();
  std::vector<Found> found;
  for (const Entry& entry : entries_) found.push_back(Check(entry, false));
  std::vector<Found> found_removals;
  for (const Entry& entry : removals_) found_removals.push_back(Check(entry, true));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!found[i].exists || !S_ISREG(found[i].info.st_mode)) continue;
    if (const int error = TakeModeAndGroup(entries_[i].temp, found[i].info); error != 0) {
      Fail(entries_[i], error);
    }
  }

  std::size_t placed = 0;
  std::size_t removed = 0;
  try {
    for (; placed < entries_.size(); ++placed) Place(entries_[placed], found[placed]);
    for (; removed < removals_.size(); ++removed) {
      Remove(removals_[removed], found_removals[removed]);
    }
  } catch (const IoError&) {
    for (std::size_t i = removed; i-- > 0;) PutBack(removals_[i]);
    for (std::size_t i = placed; i-- > 0;) PutBack(entries_[i]);
    throw;
  }
  for (std::vector<Entry>* list : {&entries_, &removals_}) {
    for (Entry& entry : *list) {
      if (!entry.aside.empty()) ::unlink(entry.aside.c_str());
      ForgetStaged(entry.slot);
      ForgetStaged(entry.aside_slot);
    }
  }
  moved_ = entries_.size();
}

int RemoveAbandonedStagedFiles(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return 0;
  const int fd = ::dirfd(dir.get());
  const std::string host = HostTag();
  const uid_t user = ::geteuid();
  int removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::optional<StagedName> staged = ParseStagedName(entry->d_name);
    if (!staged || staged->host != host) continue;
    // A process of this machine that no longer exists: its file was abandoned.
    const long pid = staged->pid;
    if (pid == static_cast<long>(::getpid()) || ::kill(static_cast<pid_t>(pid), 0) == 0 ||
        errno != ESRCH) {
      continue;
    }
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != user) {
      continue;
    }
    if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace tavrel
