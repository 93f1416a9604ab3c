#include "platform/output_set.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace tavrel {

namespace {

// Keeps a temporary name within the file system's usual 255-byte limit.
constexpr std::size_t kMaxBaseInName = 200;

// This machine's name, as the staged names carry it (letters, digits and '-' only).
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

// The part of a staged name that says which process staged it: "<host>_<pid>_".
std::string OwnerPrefix(const std::string& host, long pid) {
  return host + "_" + std::to_string(pid) + "_";
}

// A token no other process or call is likely to pick, telling which process staged the file:
// this machine, the process, a random per-process seed and a counter.
std::string UniqueToken() {
  static const std::string owner = OwnerPrefix(HostTag(), static_cast<long>(::getpid()));
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device() ^ static_cast<std::uint64_t>(::getpid());
  }();
  static std::atomic<std::uint64_t> counter{0};
  char token[40];
  std::snprintf(token, sizeof token, "%012llx%llx",
                static_cast<unsigned long long>(seed & 0xFFFFFFFFFFFFull),
                static_cast<unsigned long long>(counter.fetch_add(1)));
  return owner + token;
}

// The staged names of the process, for RemoveStagedFilesNow. A slot is free (kFree), being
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

void ForgetStaged(int slot) {
  if (slot < 0) return;
  int expected = kStaged;
  if (g_slots[slot].state.compare_exchange_strong(expected, kBusy)) {
    g_slots[slot].state.store(kFree);
  }
}

}  // namespace

void RemoveStagedFilesNow() {
  for (Slot& slot : g_slots) {
    int expected = kStaged;
    if (slot.state.compare_exchange_strong(expected, kRemoving)) ::unlink(slot.path);
  }
}

OutputSet::~OutputSet() {
  for (const Entry& entry : entries_) {
    if (!entry.moved) ::unlink(entry.temp.c_str());
    ForgetStaged(entry.slot);
  }
}

std::string OutputSet::Stage(const std::string& final_path) {
  const std::size_t slash = final_path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  const std::string base = final_path.substr(folder.size()).substr(0, kMaxBaseInName);
  std::string temp = folder + "." + base + "." + UniqueToken() + ".tmp";
  const int slot = RememberStaged(temp);
  entries_.push_back({std::move(temp), final_path, false, slot});
  return entries_.back().temp;
}

void OutputSet::Commit() {
  for (Entry& entry : entries_) {
    if (::rename(entry.temp.c_str(), entry.final.c_str()) != 0) throw IoError::FromErrno(errno);
    entry.moved = true;
    ++moved_;
    ForgetStaged(entry.slot);
    entry.slot = -1;
  }
  for (const std::string& path : removals_) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
      ::unlink(path.c_str());
    }
  }
}

void OutputSet::StageRemoval(const std::string& final_path) { removals_.push_back(final_path); }

int RemoveAbandonedStagedFiles(const std::string& folder) {
  const std::optional<std::vector<std::string>> names = TryReadFolder(folder);
  if (!names) return 0;
  const std::string host = HostTag() + "_";
  int removed = 0;
  for (const std::string& name : *names) {
    // ".<output>.<host>_<pid>_<hex>.tmp"
    if (name.size() < 8 || name[0] != '.' || !name.ends_with(".tmp")) continue;
    const std::size_t dot = name.rfind('.', name.size() - 5);
    if (dot == std::string::npos || dot == 0) continue;
    const std::string token = name.substr(dot + 1, name.size() - 5 - dot);
    if (!token.starts_with(host)) continue;
    const std::size_t pid_end = token.find('_', host.size());
    if (pid_end == std::string::npos || pid_end == host.size()) continue;
    const std::string pid_text = token.substr(host.size(), pid_end - host.size());
    if (pid_text.find_first_not_of("0123456789") != std::string::npos || pid_text.size() > 9) {
      continue;
    }
    const long pid = std::stol(pid_text);
    // A process of this machine that no longer exists: its file was abandoned.
    if (pid == static_cast<long>(::getpid()) || ::kill(static_cast<pid_t>(pid), 0) == 0 ||
        errno != ESRCH) {
      continue;
    }
    if (::unlink(JoinPath(folder, name).c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace tavrel
