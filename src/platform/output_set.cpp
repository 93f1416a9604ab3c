#include "platform/output_set.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/errors.h"

namespace tavrel {

namespace {

// Keeps a temporary name within the file system's usual 255-byte limit.
constexpr std::size_t kMaxBaseInName = 200;

// A token no other process or call is likely to pick: a random per-process seed and a counter.
std::string UniqueToken() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device() ^ static_cast<std::uint64_t>(::getpid());
  }();
  static std::atomic<std::uint64_t> counter{0};
  char token[40];
  std::snprintf(token, sizeof token, "%012llx%llx",
                static_cast<unsigned long long>(seed & 0xFFFFFFFFFFFFull),
                static_cast<unsigned long long>(counter.fetch_add(1)));
  return token;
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
}

}  // namespace tavrel
